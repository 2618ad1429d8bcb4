// Fuzz target: any text as the start and end times, repetition parameter
// and rule of a schedule (written by the web front end), through both due
// checks and the splitter.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "scheduler/reglas.h"
#include "sys/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silencio = [] {
    sys::setLogSink([](int, const std::string&) {});
    return true;
  }();
  (void)silencio;
  if (size < 2) return 0;
  // After the two flag bytes: the start time, a line feed, the end time, a
  // line feed and the repetition parameter, each as the database holds it.
  const std::string resto(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t a = resto.find('\n');
  const size_t b = a == std::string::npos ? std::string::npos : resto.find('\n', a + 1);
  norva::tRegla regla;
  regla.idSchedule = 1;
  regla.startTime = norva::leeNumero(resto.substr(0, a));
  regla.endTime = a == std::string::npos ? 0 : norva::leeNumero(resto.substr(a + 1, b == std::string::npos ? b : b - a - 1));
  regla.repetir = data[1] & 1;
  regla.tipoRepeticion = data[0] % 4;
  regla.paramRepeticion = b == std::string::npos ? std::string() : resto.substr(b + 1);
  const time_t t = 1704700800 + time_t(data[1]) * 86400;
  struct tm ahora {};
  localtime_r(&t, &ahora);
  norva::necesarioProcesar(regla, ahora);
  norva::necesarioProcesarFin(regla, ahora);
  std::vector<std::string> piezas;
  norva::separaCadena(regla.paramRepeticion, ",", piezas, data[1] & 2);
  return 0;
}
