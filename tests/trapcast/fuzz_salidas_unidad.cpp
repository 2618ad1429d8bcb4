// Fuzz target: any bytes as the output of the unit's tools (the package
// tool's report, "uname -rv", "uptime"), taken as the status notifications
// take them. Every text must be bounded and made of the output's own bytes
// (the version of the version lines kept).
#include <cstddef>
#include <cstdint>
#include <string>

#include "trapcast/salidas_unidad.h"

namespace {

bool esParteDe(const std::string& parte, const std::string& todo) { return todo.find(parte) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string salida(reinterpret_cast<const char*>(data), size);

  // The version lines: whole lines of the output, each holding the word, in
  // order, and a second pass keeps them all.
  const std::string lineas = norva::lineasVersion(salida);
  if (lineas.size() > salida.size()) __builtin_trap();
  if (norva::lineasVersion(lineas) != lineas) __builtin_trap();
  size_t a = 0, desde = 0;
  while (a < lineas.size()) {
    const size_t b = lineas.find('\n', a);
    const size_t fin = b == std::string::npos ? lineas.size() : b + 1;
    const std::string linea = lineas.substr(a, fin - a);
    if (linea.find("Version") == std::string::npos) __builtin_trap();
    const size_t en = salida.find(linea, desde);
    if (en == std::string::npos || (en != 0 && salida[en - 1] != '\n')) __builtin_trap();
    desde = en + linea.size();
    a = fin;
  }

  const auto texto = norva::textoDeSalida(salida);
  if (texto.has_value() == salida.empty()) __builtin_trap();
  if (texto) {
    if (texto->size() + 1 != salida.size() || salida.compare(0, texto->size(), *texto) != 0) __builtin_trap();
    const std::string kernel = norva::versionKernel(*texto);
    const std::string uptime = norva::textoUptime(*texto);
    if (kernel.size() > 255 || uptime.size() > 80) __builtin_trap();
    if (salida.compare(0, kernel.size(), kernel) != 0 || salida.compare(0, uptime.size(), uptime) != 0)
      __builtin_trap();
  }
  if (const auto t = norva::textoDeSalida(lineas)) {
    const std::string v = norva::versionSoftware(*t);
    if (v.size() > 20 || (v != "not available" && !esParteDe(v, lineas))) __builtin_trap();
  }
  return 0;
}
