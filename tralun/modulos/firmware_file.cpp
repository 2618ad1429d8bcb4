#include "tralun/modulos/firmware_file.h"

#include <algorithm>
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

namespace {

// Closes the descriptor whatever way the load ends.
struct tCierraFd {
  int fd;
  ~tCierraFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tFirmwareFile::~tFirmwareFile() {
  datos_.reset();
  longitud_ = 0;
}

bool tFirmwareFile::load(const std::string& path) {
  cabecera_.clear();
  datos_.reset();
  longitud_ = 0;

  int fd = -1;
  uint64_t tamano = 0;
  tAperturaCarga a = abreFicheroCarga(path, fd, tamano);
  if (a != tAperturaCarga::ok) {
    logAperturaCarga(a, "tFirmwareFile", "tFirmwareFile", path, tamano);
    return false;
  }
  tCierraFd cierre{fd};

  // Header: four lines, read in small chunks and never past the size seen at
  // open, so the header can never be longer than the file. The bytes of the
  // last chunk after the fourth line feed are the start of the image.
  unsigned char bloque[256];
  uint64_t leidos = 0;      // bytes taken from the file so far
  uint64_t lonCabecera = 0;  // header bytes, zero bytes included
  int lineas = 0;
  size_t inicioResto = 0, finResto = 0;
  while (lineas < 4) {
    uint64_t quedan = tamano - leidos;
    size_t pedir = quedan < sizeof bloque ? size_t(quedan) : sizeof bloque;
    ssize_t r = pedir == 0 ? 0 : ::read(fd, bloque, pedir);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      LOG_LOAD("Error leyendo cabecera de fichero firmware " << path << " numLineas: " << lineas);
      return false;
    }
    leidos += uint64_t(r);
    size_t i = 0;
    while (i < size_t(r) && lineas < 4) {
      unsigned char c = bloque[i++];
      ++lonCabecera;
      if (c != 0) cabecera_.push_back(char(c));
      if (c == '\n') ++lineas;
    }
    inicioResto = i;
    finResto = size_t(r);
  }

  longitud_ = uint32_t(tamano - lonCabecera);
  datos_.reset(new unsigned char[longitud_]);
  uint32_t resto = uint32_t(finResto - inicioResto);
  if (resto > longitud_) resto = longitud_;
  std::copy(bloque + inicioResto, bloque + inicioResto + resto, datos_.get());
  long r = leeCompleto(fd, datos_.get() + resto, longitud_ - resto);
  long total = long(resto) + (r > 0 ? r : 0);
  if (total != long(longitud_)) {
    LOG_LOAD("tFirmwareFile::load: Leidos " << total << " bytes de un fichero con " << longitud_
                                                    << " bytes de tama\xC3\xB1o");
    datos_.reset();
    return false;
  }
  return true;
}

}  // namespace norva_modules
