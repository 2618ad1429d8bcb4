// Detector answers come from outside: any bytes, any length, decode or are
// refused without reading past what came. A decoded answer holds exactly the
// big-endian words and characters at their places, and the readings are
// those words in their units.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sigwatch/detector_mensajes.h"

namespace {

unsigned word(const std::vector<uint8_t>& d, size_t i) { return unsigned(d[i]) << 8 | d[i + 1]; }

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the answer's length, so a read past it is caught.
  std::vector<uint8_t> datos(data, data + size);
  norva::detector::tEstadoDetector e;
  const bool estado = norva::detector::decodificaEstado(datos.data(), datos.size(), e);
  check(estado == (size >= 12));
  if (estado) {
    check(e.estado == datos[0] && e.alarmas == datos[1]);
    check(e.tensionLoop == word(datos, 2) && e.tensionRF == word(datos, 4) && e.nivelLoop == word(datos, 6) &&
          e.nivelRF == word(datos, 8) && e.temperatura == word(datos, 10));
    check(e.valido == ((datos[0] == 0x4F || datos[0] == 0x03) && datos[1] == 0));
    const auto n = norva::detector::convierteNiveles(e);
    // Every word up to 65535 is exact in a float: the unit steps hold.
    check(n.nivelRF * 100.0f > float(word(datos, 8)) - 0.5f && n.nivelRF * 100.0f < float(word(datos, 8)) + 0.5f);
    check(n.nivelLoop * 100.0f > float(word(datos, 6)) - 0.5f && n.nivelLoop * 100.0f < float(word(datos, 6)) + 0.5f);
    check(n.tensionRF * 1000.0f > float(word(datos, 4)) - 0.5f && n.tensionRF * 1000.0f < float(word(datos, 4)) + 0.5f);
    check(n.tensionLoop * 1000.0f > float(word(datos, 2)) - 0.5f &&
          n.tensionLoop * 1000.0f < float(word(datos, 2)) + 0.5f);
    check(n.temperatura * 2.0f == float(word(datos, 10)));
  }
  norva::detector::tIdentificacionDetector id;
  const bool identificacion = norva::detector::decodificaIdentificacion(datos.data(), datos.size(), id);
  check(identificacion == (size >= 14));
  if (identificacion) {
    check(id.idModelo == word(datos, 1));
    // "HH.LL": two decimal digits each side of the point.
    check(id.firmware.size() == 5 && id.firmware[2] == '.');
    for (size_t i : {0u, 1u, 3u, 4u}) check(std::isdigit(static_cast<unsigned char>(id.firmware[i])) != 0);
    check(id.firmware.substr(3) == std::string{char('0' + datos[4] % 100 / 10), char('0' + datos[4] % 10)});
    // The model: the eight characters from byte 6, cut at the first NUL.
    std::string modelo;
    for (size_t i = 6; i < 14 && datos[i] != 0; ++i) modelo.push_back(char(datos[i]));
    check(id.modelo == modelo);
  }
  return 0;
}
