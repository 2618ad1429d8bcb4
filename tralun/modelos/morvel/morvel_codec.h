// Transmodulator modules of the Morvel family: sub-model classification,
// decoding of the identification, status, configuration and clock answers,
// the conditional-access order and the firmware transfer type, free of any
// device.
//
// Answers are read through RespuestaTrama: a byte past the answer's data
// length N reads as 0, and every text or run whose length the answer gives is
// cut to the bytes the answer carries, so a short answer never yields a
// negative length nor a byte of an earlier exchange.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {
namespace morvel {

// Value of a classification for the sub-models the family does not know.
constexpr uint32_t kDesconocido = 255;
// Highest sub-model the identification may report; above it 0 is stored.
constexpr uint32_t kMaxSubtipo = 30;

// Class of the sub-model: 1 extended blocks (TSID, ONID, NIT, services),
// 2 sub-model 11 alone, 0 plain.
uint32_t claseSubtipo(uint32_t subtipo);
// Kind of output network: 0 none, 1 and 2 the two network kinds, 255 unknown.
uint32_t tipoRedSubtipo(uint32_t subtipo);
// Kind of input: 0, 1, 2, 3, or 255 unknown.
uint32_t grupoSubtipo(uint32_t subtipo);
// The sub-model as the object stores it (above kMaxSubtipo: 0).
uint32_t subtipoAlmacenado(uint32_t bruto);

struct Identificacion {
  uint8_t tipoModulo = 255;
  uint32_t subtipo = 65535;
  uint32_t versionFirmware = 65535;
  uint8_t opciones = 0;
  std::string nombreModelo;  // at most 8 characters
  // Class-1 sub-models only; the others keep their earlier values.
  uint8_t byteIdentificacion = 0;
  uint32_t versionFPGA = 0;
  uint32_t versionHW = 0;
  uint8_t hwDisponibles = 0;
};
// Takes the identification answer into `id`.
void decodificaIdentificacion(const RespuestaTrama& r, Identificacion& id);
// True when the answer reports the stored sub-model (compared as it would be
// stored) and the firmware version.
bool mismaIdentificacion(const RespuestaTrama& r, uint32_t subtipo, uint32_t versionFirmware);

struct Estado {
  uint8_t estado = 255;
  uint8_t alarma = 255;
  uint8_t extra[3] = {};
  uint32_t estadoRed = 0;
  uint8_t niveles[4] = {};  // class 1: the four status bytes
  uint8_t flags = 0;
  uint32_t detallado = 0;
  uint8_t byteExtra = 0;    // class 1, network kind 2, N = 15
  uint32_t secundario = 0;  // classes other than 1
  uint8_t sync = 0;         // other classes: bits 0-4 of estado all set
};
// Takes the status answer of a module of `subtipo` into `e`; fields the
// sub-model's layout does not carry keep their values.
void decodificaEstado(const RespuestaTrama& r, uint32_t subtipo, Estado& e);
// Mask of the critical bits of the detailed status word.
constexpr uint32_t kErrorCritico = 0xFFF16000u;

struct Configuracion {
  uint32_t frecEntrada = 0, frecSalida = 0, srEntrada = 0;
  uint8_t modoEntrada = 0;   // configuration byte A
  uint8_t anchoBanda = 0;    // B (input group 1)
  uint8_t inversion = 0;     // C (input group 1)
  uint8_t modoGrupo3 = 0;    // D (input group 3)
  uint8_t modoSalida = 0;    // E (layout A)
  uint8_t opcionSalida = 0;  // F (layout A)
  uint8_t atenuacion = 0;
  uint8_t marcaCodigo = 0;   // G: 0 when the answer said "no code" ('/')
  uint8_t conmutador = 0;    // H
  uint32_t modulacion = 0;   // layout B, with its eight fields
  uint8_t tabla[8] = {};
  uint32_t onid = 0, tsid = 0;
  uint8_t red = 0;           // layout B network byte
  uint32_t srSalida = 0;
  uint32_t palabraOpciones = 0;
  uint8_t modoOpcion = 0, modoBits89 = 0, flagBit5 = 0, flagBit7 = 0;
  uint32_t nid = 0;
  char textoNIT[15] = {};
  uint32_t pidTablas = 0;
  uint8_t hw[3] = {};        // hardware mode flags of byte 50
  uint8_t hwNibble = 0;
  uint32_t nivelSalida = 0;
  char codigo[4] = {};
};
// What a configuration answer asked beyond its fields.
struct ResultadoConfiguracion {
  bool tomada = false;          // the sub-model has a layout
  bool grupoDesconocido = false;  // "Undefined TDT model"
  bool reenvioPedido = false;   // the module asked for a re-send (flag 15)
};
// Takes the configuration answer of a module of `subtipo` into `c`;
// `estadoRed` is the status word copied into the output symbol rate of
// layout A, `hwDisponibles` the identification's hardware options.
ResultadoConfiguracion decodificaConfiguracion(const RespuestaTrama& r, uint32_t subtipo, uint32_t estadoRed,
                                               uint8_t hwDisponibles, Configuracion& c);

// Module clock.
constexpr uint8_t kCmdReloj = 0x25;
// Firmware above which the clock request carries the zone code.
constexpr uint32_t kFirmwareRelojConZona = 261;
std::vector<uint8_t> datosPeticionReloj(const char* zona, unsigned char subzona, uint32_t versionFirmware);
struct RespuestaReloj {
  uint8_t valida = 0;
  bool hayHora = false;  // the answer carries hour .. year (bytes 8-13)
  uint8_t hora = 0, minuto = 0, segundo = 0, dia = 0, mes = 0, anyo = 0;  // year since 1900
};
RespuestaReloj decodificaReloj(const RespuestaTrama& r);
// Local time of a clock answer in epoch seconds, -1 when impossible.
long segundosReloj(const RespuestaReloj& r);

// Conditional-access order prepared for command 0x2E.
constexpr size_t kTamOrdenCA = 32;
constexpr size_t kMaxTextoOrdenCA = 29;
struct OrdenCA {
  uint8_t bytes[kTamOrdenCA] = {};
  int longitud = 0;
  uint8_t pendiente = 0;
};
// Prepares `orden` from the order text; false (nothing changed) for an
// unknown first character. Order "3" keeps at most 29 characters.
bool preparaOrdenCA(const std::string& texto, OrdenCA& orden);

// Firmware transfer: the type of the header text (8 "FI", 9 "FP", 10 "NI"),
// 0 for any other tag.
int tipoTransferenciaFirmware(const std::string& cabecera);
constexpr uint8_t kCmdAnuncioFirmware = 0x89;
// Announcement data: 0x89 and the first 17 characters of the header.
std::vector<uint8_t> datosAnuncioFirmware(const std::string& cabecera);
// Percentage sent, computed without overflow; 100 for an empty image.
uint32_t porcentaje(uint64_t enviados, uint64_t total);

}  // namespace morvel
}  // namespace norva_modules
