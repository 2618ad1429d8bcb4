// KOP modules (type code 8): parameter table, answer decoding and command
// encoding, free of any device.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {
namespace kop {

constexpr int kTipoModulo = 8;

// The twelve configuration parameters, KOP_10 .. KOP_21, by position.
constexpr size_t kNumParametros = 12;
// Command codes 1..11; index 0 unused.
constexpr size_t kNumCodigos = 12;

enum Posicion : size_t {
  kKOP_10 = 0, kKOP_11, kKOP_12, kKOP_13, kKOP_14, kKOP_15,
  kKOP_16, kKOP_17, kKOP_18, kKOP_19, kKOP_20, kKOP_21
};

// One configuration parameter: its variable, where the configuration answer
// carries it and which command sends it back.
struct Parametro {
  const char* variable;
  const char* alias;     // nullptr: published without alias
  uint8_t codigo;        // command code that sends it
  uint8_t byteConfig;    // frame byte of the configuration answer
  uint32_t maximo;       // accepted range 0..maximo; anything else is 0
  bool ochoBits;         // kept as an 8-bit value
};

// One command: the parameters it carries (one or two) and its exchange.
struct Comando {
  uint8_t codigo;
  size_t parametros[2];
  uint8_t numParametros;
  unsigned timeoutMs;
  bool pausa3s;          // 3 s pause after the exchange, whatever its result
};

const std::array<Parametro, kNumParametros>& parametros();
// The command of code 1..11, nullptr for any other code.
const Comando* comando(unsigned codigo);
// Position of a variable id ("KOP_10" .. "KOP_21"), -1 when unknown.
int posicionVariable(const std::string& variable);

// Model name of a model index (indexes above 3 name index 0).
const char* nombreModelo(uint32_t indiceModelo);

using Valores = std::array<uint32_t, kNumParametros>;
using Cambios = std::array<bool, kNumCodigos>;

// Frequency of configuration bytes 6..7: h = b6 << 4 | b7 >> 4, q = b7 & 0x0F,
// h * 100 + q * 25, replaced by the lower bound of the model's range
// (1325..5925 for model index 3, 4500..85525 otherwise) when outside it.
uint32_t decodificaFrecuencia(uint8_t b6, uint8_t b7, uint32_t indiceModelo);
// The 16-bit frequency word sent by command 1.
uint16_t codificaFrecuencia(uint32_t valor);

struct Identificacion {
  uint32_t tipoModulo = 255;
  uint32_t indiceModelo = 65535;  // 0..3
  uint32_t firmware = 65535;
  uint32_t version2 = 255;
  std::string numSerie;           // ten characters
  bool flagA = false;
  uint32_t valorB = 255;
  bool flagC = false;
};
Identificacion decodificaIdentificacion(const RespuestaTrama& r);

struct Estado {
  uint32_t byte1 = 255;
  uint32_t byte2 = 255;
  uint32_t statusC = 255;  // 0..2
};
Estado decodificaEstado(const RespuestaTrama& r);

// Takes the configuration answer into `v`. KOP_19 is taken only when flag C
// is set; otherwise it keeps its value.
void decodificaConfiguracion(const RespuestaTrama& r, uint32_t indiceModelo, bool flagC,
                             Valores& v);

// Value as kept for the parameter (8-bit parameters keep their low byte).
uint32_t valorGuardado(size_t posicion, long valor);

// The commands of one send, in order: codes 2, 6, 7, 4 when any of them has a
// change; otherwise codes 1, 10, 3, 11, 9, 5, 8 with a change (maybe none).
std::vector<uint8_t> grupoEnvio(const Cambios& cambios);

// The data bytes of command `codigo` with the current values.
OrdenModulo ordenParametro(const Comando& c, const Valores& v);

}  // namespace kop
}  // namespace norva_modules
