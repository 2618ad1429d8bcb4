/*
 * Builds the data bytes of the detector's requests and decodes its status and identification
 * answers without touching a device; detector_rf.cpp puts these bytes after the frame type and
 * hands the answer data back here. Multi-byte fields are big-endian, and each decoder refuses an
 * answer shorter than the bytes it reads, leaving its output untouched.
 */
#include "sigwatch/detector_mensajes.h"

#include <cstdio>

namespace norva {
namespace detector {

// Indexed by the modulated-output setting; datosSalida checks the index before reading it.
const uint8_t kNivelSalida[kIndicesNivelSalida] = {16,  30,  34,  38,  43,  48,  53,  58,  64,  70,  77,
                                                  84,  91,  98,  105, 112, 119, 126, 133, 140, 146, 152,
                                                  158, 164, 170, 175, 181, 186, 192, 198, 255};

// The frequency goes out in three bytes, high first, and bits above 24 are dropped: 865000
// (0x0D32E8) becomes 0x0D, 0x32, 0xE8.
std::vector<uint8_t> datosEntrada(int frecuencia, int tipoCanal, int entrada) {
  const auto f = uint32_t(frecuencia);
  return {kSubEntrada, uint8_t(f >> 16), uint8_t(f >> 8), uint8_t(f), uint8_t(tipoCanal), uint8_t(entrada)};
}

// Example: 865000 gives (865000 + 122000) / 25 = 39480; a result over 65535 wraps in the uint16_t.
uint16_t divisorSalida(int frecuencia) { return uint16_t((unsigned(frecuencia) + 122000u) / 25u); }

bool datosSalida(const tParametrosSalida& p, std::vector<uint8_t>& datos) {
  // Checked first, so an index outside the table neither reads past it nor changes `datos`.
  if (p.salModulada < 0 || p.salModulada >= kIndicesNivelSalida) return false;
  const uint16_t divisor = divisorSalida(p.frecuencia);
  // Thirteen bytes with zero fillers at fixed places; volume and mute are not sent.
  datos = {kSubSalida,
           uint8_t(divisor >> 8),
           uint8_t(divisor),
           0,
           kNivelSalida[p.salModulada],
           uint8_t(p.relPortadoras),
           uint8_t(p.profModulacion),
           0,
           0,
           0,
           0,
           uint8_t(p.normaVideo),
           0};
  return true;
}

std::vector<uint8_t> datosModelo(int modelo) { return {kSubModelo, uint8_t(modelo)}; }

namespace {
// Callers' length checks cover byte i + 1.
unsigned palabra(const uint8_t* d, size_t i) { return unsigned(d[i]) << 8 | d[i + 1]; }
}  // namespace

bool decodificaEstado(const uint8_t* datos, size_t n, tEstadoDetector& e) {
  if (datos == nullptr || n < kLongitudEstado) return false;
  e.estado = datos[0];
  e.alarmas = datos[1];
  e.tensionLoop = palabra(datos, 2);
  e.tensionRF = palabra(datos, 4);
  e.nivelLoop = palabra(datos, 6);
  e.nivelRF = palabra(datos, 8);
  e.temperatura = palabra(datos, 10);
  // Decoding still succeeds when the state is not one of these two or an alarm is set; only
  // `valido` is false.
  e.valido = (e.estado == 0x4F || e.estado == 0x03) && e.alarmas == 0;
  return true;
}

tNivelesDetector convierteNiveles(const tEstadoDetector& e) {
  tNivelesDetector n;
  n.tensionLoop = float(e.tensionLoop) / 1000.0f;
  n.tensionRF = float(e.tensionRF) / 1000.0f;
  n.nivelLoop = float(e.nivelLoop) / 100.0f;
  n.nivelRF = float(e.nivelRF) / 100.0f;
  // Example: nivelRF 8550 gives 85.5 dBuV, and temperature 90 gives 45 degrees.
  n.temperatura = float(e.temperatura) * 0.5f;
  return n;
}

bool decodificaIdentificacion(const uint8_t* datos, size_t n, tIdentificacionDetector& id) {
  if (datos == nullptr || n < kLongitudIdentificacion) return false;
  id.idModelo = palabra(datos, 1);
  char firmware[8];
  // Each byte is reduced modulo 100, so the text is always two digits, a dot and two digits and
  // fits the buffer: bytes 7 and 12 give "07.12".
  std::snprintf(firmware, sizeof firmware, "%02u.%02u", unsigned(datos[3]) % 100u, unsigned(datos[4]) % 100u);
  id.firmware = firmware;
  id.modelo.clear();
  // At most eight characters, from bytes 6 to 13, ending at the first NUL.
  for (size_t i = 6; i < 14 && datos[i] != 0; ++i) id.modelo.push_back(char(datos[i]));
  return true;
}

}  // namespace detector
}  // namespace norva
