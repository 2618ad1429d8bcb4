#include "tralun/modulos/firmware_file.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <unistd.h>

#include "sys/log.h"

namespace norva_modules {

bool tFirmwareFile::load(const std::string& path) {
  cabecera_.clear();
  datos_.reset();
  longitud_ = 0;

  uint64_t tamano = 0;
  tDescriptorCarga fichero(abre(path, "tFirmwareFile", "tFirmwareFile", tamano));
  const int fd = fichero.fd();
  if (fd < 0) return false;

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
      std::ostringstream os;
      os << "Error leyendo cabecera de fichero firmware " << path << " numLineas: " << lineas;
      sys::log(LOG_ERR, "load", os.str());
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
    logLecturaCorta("tFirmwareFile", total, longitud_);
    datos_.reset();
    return false;
  }
  return true;
}

}  // namespace norva_modules
