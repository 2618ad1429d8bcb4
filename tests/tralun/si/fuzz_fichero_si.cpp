// Fuzz target: any bytes as an SI table file read back from disk (a file
// another run or program wrote), through the checks and the summary the
// tables are offered with, and compared with a valid image.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/log.h"
#include "tests/support/fuzz_scratch.h"
#include "tralun/si/archivo_si.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ruta = [] {
    sys::setLogSink([](int, const std::string&) {});
    return fuzzscratch::fichero("fuzz_fichero_si", "tabla.si");
  }();
  FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  bool error = false;
  const auto leido = norva_modules::leeFicheroSI(ruta, &error);
  if (!leido || leido->size() != size) __builtin_trap();
  const uint8_t* b = leido->data();
  const size_t n = leido->size();
  if (norva_modules::imagenSIValida(b, n)) {
    norva_modules::resumenImagenSI(0x42, b, n);
    norva_modules::comparaArchivosSI(b, long(n), b, long(n));
  }
  norva_modules::comparaArchivosSI(b, long(n), b, long(n / 2));
  return 0;
}
