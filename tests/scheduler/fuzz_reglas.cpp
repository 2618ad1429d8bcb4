// Fuzz target: any text as the repetition parameter and rule of a schedule
// (written by the web front end), through both due checks and the splitter.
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
  norva::tRegla regla;
  regla.idSchedule = 1;
  regla.startTime = 1704700800;
  regla.endTime = 1704787200 + long(data[0]) * 3600;
  regla.repetir = data[1] & 1;
  regla.tipoRepeticion = data[0] % 4;
  regla.paramRepeticion.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const time_t t = 1704700800 + time_t(data[1]) * 86400;
  struct tm ahora {};
  localtime_r(&t, &ahora);
  norva::necesarioProcesar(regla, ahora);
  norva::necesarioProcesarFin(regla, ahora);
  std::vector<std::string> piezas;
  norva::separaCadena(regla.paramRepeticion, ",", piezas, data[1] & 2);
  return 0;
}
