#include "tralun/modulos/fichero_carga.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/log.h"

// Every line of the loaders is "load: <text>" at error level.
#define LOG_LOAD(streamed)                           \
  do {                                               \
    std::ostringstream os_;                          \
    os_ << streamed;                                 \
    ::sys::log(LOG_ERR, "load", os_.str());          \
  } while (0)

namespace norva_modules {

tAperturaCarga abreFicheroCarga(const std::string& path, int& fd, uint64_t& tamano) {
  fd = -1;
  tamano = 0;
  // A file over 2 GiB must reach the size check, not fail stat (EOVERFLOW).
  static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return tAperturaCarga::sinAtributos;
  // Refused before opening: opening some devices has effects of its own.
  if (!S_ISREG(st.st_mode)) return tAperturaCarga::noRegular;
  int f = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f < 0) return tAperturaCarga::noAbre;
  // The name may have been replaced between stat and open: judge the file
  // that was actually opened.
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f);
    return tAperturaCarga::noRegular;
  }
  tamano = uint64_t(st.st_size);
  if (tamano > kTamanoMaximoCarga) {
    ::close(f);
    return tAperturaCarga::excesivo;
  }
  fd = f;
  return tAperturaCarga::ok;
}

long leeCompleto(int fd, unsigned char* buf, uint32_t n) {
  uint32_t hechos = 0;
  while (hechos < n) {
    ssize_t r = ::read(fd, buf + hechos, n - hechos);
    if (r < 0) {
      if (errno == EINTR) continue;
      return hechos > 0 ? long(hechos) : -1;
    }
    if (r == 0) break;
    hechos += uint32_t(r);
  }
  return long(hechos);
}

void logAperturaCarga(tAperturaCarga a, const std::string& claseFichero, const std::string& clase,
                      const std::string& path, uint64_t tamano) {
  switch (a) {
    case tAperturaCarga::ok:
      break;
    case tAperturaCarga::sinAtributos:
      // The size word keeps its replacement character (bytes EF BF BD).
      LOG_LOAD(claseFichero << "::load: Error leyendo tama\xEF\xBF\xBDo del fichero " << path);
      break;
    case tAperturaCarga::noAbre:
      LOG_LOAD(claseFichero << "::load: No se puede abrir el fichero " << path);
      break;
    case tAperturaCarga::noRegular:
      LOG_LOAD(clase << "::load: No es un fichero regular " << path);
      break;
    case tAperturaCarga::excesivo:
      LOG_LOAD(clase << "::load: Fichero de " << tamano << " bytes, mayor que el maximo transferible ("
                             << kTamanoMaximoCarga << " bytes) " << path);
      break;
  }
}

tDescriptorCarga::~tDescriptorCarga() {
  if (fd_ >= 0) ::close(fd_);
}

int tFicheroCarga::abre(const std::string& path, const char* claseFichero, const char* clase, uint64_t& tamano) {
  int fd = -1;
  tAperturaCarga a = abreFicheroCarga(path, fd, tamano);
  if (a != tAperturaCarga::ok) {
    logAperturaCarga(a, claseFichero, clase, path, tamano);
    return -1;
  }
  return fd;
}

void tFicheroCarga::logLecturaCorta(const char* clase, long leidos, uint32_t lon) {
  LOG_LOAD(clase << "::load: Leidos " << leidos << " bytes de un fichero con " << lon << " bytes de tama\xC3\xB1o");
}

}  // namespace norva_modules
