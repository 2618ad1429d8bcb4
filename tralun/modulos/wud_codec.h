// WUD frequency converters (type code 29): answer decoding, synthesiser
// fields, command encoding, the order of a send and the effect of a changed
// variable, free of any device.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modulos/trama_modelo.h"
#include "tralun/modulos/wud_tablas.h"

namespace norva_modules {
namespace wud {

// Frequencies are kept in kHz; published divided by 10.
constexpr uint32_t kFrecuenciaMinima = 45250;
constexpr uint32_t kFrecuenciaMaxima = 885250;

// Firmware words from which the newer synthesiser fields and value K (260)
// and value L with command 19 (262) apply.
constexpr uint32_t kFirmwareSintetizadorNuevo = 260;
constexpr uint32_t kFirmwareValorL = 262;

// Everything a WUD module object knows of its module's configuration.
struct Parametros {
  uint32_t firmware = 0;
  uint32_t frecuenciaEntrada = kFrecuenciaMinima;  // kHz
  uint32_t frecuenciaSalida = kFrecuenciaMinima;   // kHz
  uint32_t valorG = 0;  // called M in the synthesiser formulas
  uint32_t valorH = 0;
  uint32_t valorI = 0;
  uint32_t indiceNivel = 0;
  uint32_t indiceAtenuacion = 0;
  uint32_t valorJ = 0;
  uint32_t valorK = 4;
  uint32_t valorL = 0;
  bool configuracionLarga = false;  // last configuration answer had N >= 20
  CodigoNivel nivelGuardado;        // written only by command 19
};

struct Estado {
  uint32_t byte1 = 0;
  uint32_t byte2 = 0;
  uint32_t nibble = 0;  // byte 6 >> 4
};
Estado decodificaEstado(const RespuestaTrama& r);

// Frequency in kHz carried by a configuration answer, input (set 1) or output
// (set 1 when byte 25 is 1, set 2 otherwise), for the module's firmware and
// mode M; 45250 when the result is outside 45250..885250.
uint32_t frecuenciaRecibida(const RespuestaTrama& r, bool salida, uint32_t firmware, uint32_t modoM);

// Takes a configuration answer into `p` (firmware word as identified).
void decodificaConfiguracion(const RespuestaTrama& r, Parametros& p);

// True when frequency `f` (kHz) is on the synthesiser's grid for this
// firmware and value G: 125 kHz for the older firmware; 500 kHz with G = 1 and
// 250 kHz otherwise for the newer one. Off the grid no step is defined.
bool frecuenciaEnRejilla(uint32_t f, uint32_t firmware, uint32_t valorG);

// Synthesiser bytes (bytes 7..12 of the frame) of command 1 (input) or
// command 2 (output).
std::array<uint8_t, 6> bytesSintetizador(const Parametros& p, bool salida);

// Change flags by command code (1, 2, 3, 4, 5, 9, 15, 16, 18, 19).
constexpr size_t kNumCodigos = 20;
// Command codes that the send step treats apart.
constexpr uint8_t kOrdenEntrada = 1;  // input frequency (synthesiser bytes)
constexpr uint8_t kOrdenSalida = 2;   // output frequency (synthesiser bytes)
constexpr uint8_t kOrdenNivel = 19;   // value L with the kept level code
using Cambios = std::array<bool, kNumCodigos>;

// The data bytes and timeout of command `codigo` with the current values
// (command 19 carries the kept level code as it is in `p`).
OrdenModulo orden(uint8_t codigo, const Parametros& p);

// One step of a send: a command, or the identification re-read (code 0).
enum class Condicion { siempre, firmware260, firmware262, configuracionLarga };
struct Paso {
  uint8_t codigo;  // 0: identification re-read
  Condicion condicion;
};
constexpr uint8_t kRelecturaIdentificacion = 0;

// The steps of one send for the current flags, head then tail; empty when
// nothing is to be sent.
std::vector<Paso> pasosEnvio(const Cambios& c);
bool condicionCumplida(Condicion c, const Parametros& p);

// Effect of one queued variable change.
enum class Resultado {
  desconocida,  // not a WUD variable
  rechazada,    // value the module cannot take; nothing changes
  igual,        // same value as stored; nothing changes
  cambiada,     // stored, flags set
};
Resultado aplicaCambio(Parametros& p, Cambios& cambios, const std::string& variable,
                       const std::string& valor);

}  // namespace wud
}  // namespace norva_modules
