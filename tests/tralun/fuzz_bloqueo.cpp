// Fuzz target: any bytes as the statistics lock file another run left (its
// owner's process id as text), then the lock taken and released.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sys/log.h"
#include "tests/support/fuzz_scratch.h"
#include "tralun/estadisticas_tralun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ruta = [] {
    sys::setLogSink([](int, const std::string&) {});
    return fuzzscratch::fichero("fuzz_bloqueo", "estadisticas.lck");
  }();
  FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  int fd = -1;
  if (norva_modules::tomaBloqueo(ruta, fd) == norva_modules::tBloqueo::tomado) norva_modules::sueltaBloqueo(ruta, fd);
  ::unlink(ruta.c_str());
  return 0;
}
