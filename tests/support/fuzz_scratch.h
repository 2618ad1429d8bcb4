// A scratch folder for a fuzz target's files. Header only, for the clang
// build of the fuzz targets.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace fuzzscratch {

namespace detail {
inline std::string& carpeta() {
  static std::string c;
  return c;
}
inline std::string& fichero() {
  static std::string f;
  return f;
}
inline void borra() {
  if (!fichero().empty()) ::unlink(fichero().c_str());
  ::rmdir(carpeta().c_str());
}
}  // namespace detail

// The path of the file `nombre` in a folder "<carpeta>.XXXXXX" of the run's
// own, made at the first call (one file per run): in memory when the machine has /dev/shm (a
// file rewritten for every input is held up by its writeback on a disk),
// else in /tmp. The file and the folder are removed when the run ends, so a
// run leaves nothing behind.
inline const std::string& fichero(const char* carpeta, const char* nombre) {
  if (detail::fichero().empty()) {
    std::string plantilla = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    plantilla += std::string(carpeta) + ".XXXXXX";
    if (::mkdtemp(&plantilla[0]) == nullptr) ::abort();
    detail::carpeta() = plantilla;
    detail::fichero() = plantilla + "/" + nombre;
    ::atexit(detail::borra);
  }
  return detail::fichero();
}

}  // namespace fuzzscratch
