#include "tralun/modulos/osd_file.h"

#include <sstream>
#include <unistd.h>

#include "sys/log.h"
#include "tralun/modulos/firmware_file.h"

namespace norva_modules {

tOSDFile::~tOSDFile() {
  datos_.reset();
  longitud_ = 0;
}

bool tOSDFile::load(const std::string& path) {
  int fd = -1;
  uint64_t tamano = 0;
  tAperturaCarga a = abreFicheroCarga(path, fd, tamano);
  if (a != tAperturaCarga::ok) {
    // The two first messages name the class "TOSDfile", as they always have.
    logAperturaCarga(a, "TOSDfile", "tOSDFile", path, tamano);
    return false;
  }
  uint32_t lon = uint32_t(tamano);
  std::unique_ptr<unsigned char[]> nuevo(new unsigned char[lon]);
  long leidos = leeCompleto(fd, nuevo.get(), lon);
  ::close(fd);
  if (leidos != long(lon)) {
    std::ostringstream os;
    os << "tOSDFile::load: Leidos " << leidos << " bytes de un fichero con " << lon << " bytes de tama\xC3\xB1o";
    sys::log(LOG_ERR, "load", os.str());
    return false;
  }
  datos_ = std::move(nuevo);
  longitud_ = lon;
  return true;
}

}  // namespace norva_modules
