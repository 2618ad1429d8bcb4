#include "tralun/modulos/osd_file.h"

namespace norva_modules {

bool tOSDFile::load(const std::string& path) {
  uint64_t tamano = 0;
  // The two first messages name the class "TOSDfile", as they always have.
  tDescriptorCarga fichero(abre(path, "TOSDfile", "tOSDFile", tamano));
  if (fichero.fd() < 0) return false;
  uint32_t lon = uint32_t(tamano);
  std::unique_ptr<unsigned char[]> nuevo(new unsigned char[lon]);
  long leidos = leeCompleto(fichero.fd(), nuevo.get(), lon);
  if (leidos != long(lon)) {
    logLecturaCorta("tOSDFile", leidos, lon);
    return false;
  }
  datos_ = std::move(nuevo);
  longitud_ = lon;
  return true;
}

}  // namespace norva_modules
