/*
 * Turns the raw output of the unit's tools into the bounded texts the status notifications carry.
 * lineasVersion keeps the matching lines, textoDeSalida drops the final byte, and the other
 * functions cut a text to a fixed width.
 */
#include "trapcast/salidas_unidad.h"

#include "trapcast/traps.h"

namespace norva {
namespace {

std::string corta(const std::string& s, size_t ancho) { return s.size() > ancho ? s.substr(0, ancho) : s; }

constexpr size_t kPrefijoVersion = 9;  // "Version: "

}  // namespace

std::string lineasVersion(const std::string& salida) {
  std::string lineas;
  size_t a = 0;
  while (a < salida.size()) {
    const size_t b = salida.find('\n', a);
    // A last line without a line feed runs to the end of the output, so each turn moves `a`
    // forward and the loop ends.
    const size_t fin = b == std::string::npos ? salida.size() : b + 1;
    const std::string linea = salida.substr(a, fin - a);
    if (linea.find("Version") != std::string::npos) lineas += linea;
    a = fin;
  }
  return lineas;
}

std::optional<std::string> textoDeSalida(const std::string& salida) {
  if (salida.empty()) return std::nullopt;
  return salida.substr(0, salida.size() - 1);
}

std::string versionSoftware(const std::string& texto) {
  // A text of exactly 9 bytes, "Version: " alone, gives "not available".
  return texto.size() > kPrefijoVersion ? corta(texto.substr(kPrefijoVersion), 20) : std::string(kNoDisponible);
}

std::string versionKernel(const std::string& texto) { return corta(texto, 255); }

std::string textoUptime(const std::string& texto) { return corta(texto, 80); }

}  // namespace norva
