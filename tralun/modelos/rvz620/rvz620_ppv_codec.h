// Pay-per-view notices, service identification and module clock of the
// Rvz620 family: requests and the decoding of their answers, free of any
// device.
//
// Answers are read through RespuestaTrama (a byte past the answer's length N
// reads as 0); a field is taken only when the answer carries all its bytes.
#pragma once
#include <cstdint>
#include <ctime>
#include <vector>

#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {
namespace rvz620 {

// Command of the detailed-state requests and its two kinds.
constexpr uint8_t kCodigoEstadoDetallado = 0x24;
constexpr uint8_t kDetalleAvisoPPV = 7;
constexpr uint8_t kDetalleServicio = 4;
// Information types of the pay-per-view lists.
constexpr int kInfoEventosPPV = 10;
constexpr int kInfoPermisosPPV = 11;
// Alarm-word bits of the pending events.
constexpr uint32_t kBitReset = 0x0001;
constexpr uint32_t kBitServicio = 0x0020;
constexpr uint32_t kBitAvisoPPV = 0x0100;

// A pay-per-view notice (answer bytes 7-10).
struct AvisoPPV {
  uint8_t estado[4] = {};  // kind, flags, event-list version, permit-list version
  bool eventosCambiados() const { return estado[0] == 1 && (estado[1] & 0x01); }
  bool permisosCambiados() const { return estado[0] == 1 && (estado[1] & 0x02); }
};
AvisoPPV decodificaAvisoPPV(const RespuestaTrama& r);

// A service-identification answer: kind (byte 7) and, for kind 2 with bytes
// 14-15 present, the identification (byte 14 low, byte 15 high).
struct ServicioModulo {
  uint8_t tipo = 0;
  bool hayIdentificacion = false;
  uint16_t idServicio = 0;
};
ServicioModulo decodificaServicio(const RespuestaTrama& r);

// True when the answer is the echo of `codigo` (answer byte 6).
inline bool esRespuestaDe(const RespuestaTrama& r, uint8_t codigo) {
  return r.longitud() >= 1 && r.byte(6) == codigo;
}

// ---- Module clock ----------------------------------------------------------

constexpr uint8_t kCodigoReloj = 0x17;
// Firmware from which the clock request carries the time-zone code.
constexpr uint32_t kFirmwareRelojConZona = 0x22E;
// Clock state of an answer that carries the zone rules.
constexpr uint8_t kRelojConZona = 3;

// Data bytes of the clock request: 0x17 alone, or with the three characters
// of the zone code and the sub-zone index.
std::vector<uint8_t> datosPeticionReloj(const char* zona, uint8_t subzona);

// Local date and time as the module sends them.
struct FechaHoraLocal {
  uint8_t hora = 0, minuto = 0, segundo = 0, dia = 0, mes = 0, anyo = 0;  // year minus 1900
};
// Epoch seconds of a local date and time (the C library's rules of the local
// zone decide daylight saving); -1 when a field is out of its range, or the
// date cannot be converted or lies before 1970.
long segundosFechaLocal(const FechaHoraLocal& f);

struct RespuestaReloj {
  uint8_t estado = 0;        // byte 7; 0: no valid time
  bool hayHora = false;      // N >= 8: bytes 8-13 present
  FechaHoraLocal hora;
  bool hayZona = false;      // N >= 18: bytes 14-23 present
  int32_t offsetAntes = 0;   // bytes 14-15, signed minutes
  int32_t offsetDespues = 0; // bytes 16-17, signed minutes
  FechaHoraLocal cambio;     // bytes 18-23
};
RespuestaReloj decodificaReloj(const RespuestaTrama& r);

}  // namespace rvz620
}  // namespace norva_modules
