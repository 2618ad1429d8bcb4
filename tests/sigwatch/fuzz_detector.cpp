// Detector answers come from outside: any bytes, any length, decode or are
// refused without reading past what came.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sigwatch/detector_mensajes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the answer's length, so a read past it is caught.
  std::vector<uint8_t> datos(data, data + size);
  norva::detector::tEstadoDetector e;
  if (norva::detector::decodificaEstado(datos.data(), datos.size(), e)) {
    const auto n = norva::detector::convierteNiveles(e);
    if (n.nivelRF < 0 || n.temperatura < 0) __builtin_trap();
  }
  norva::detector::tIdentificacionDetector id;
  if (norva::detector::decodificaIdentificacion(datos.data(), datos.size(), id)) {
    if (id.firmware.size() != 5 || id.modelo.size() > 8) __builtin_trap();
  }
  return 0;
}
