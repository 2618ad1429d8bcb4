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
#include "tralun/si/archivo_si.h"

namespace {

// The scratch file, removed when the run ends (plain arrays: they outlive
// every destructor run at exit).
char g_carpeta[64];
char g_ruta[80];

void borra() {
  ::unlink(g_ruta);
  ::rmdir(g_carpeta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_ruta[0] == 0) {
    sys::setLogSink([](int, const std::string&) {});
    // In memory where there is such a folder: a disk file rewritten for
    // every input is held up by its writeback.
    std::snprintf(g_carpeta, sizeof g_carpeta, "%s/fuzz_fichero_si.XXXXXX",
                  ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (::mkdtemp(g_carpeta) == nullptr) std::abort();
    std::snprintf(g_ruta, sizeof g_ruta, "%s/tabla.si", g_carpeta);
    std::atexit(borra);
  }
  const std::string ruta = g_ruta;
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
