// SI tables of the output networks: the SI files and their sending to the
// modules, and a module's own NIT or SDT. The SI pass that uses them is in
// si/cabecera_tablas_si.cpp.
#include "sys/log.h"
#include "tralun/cabecera.h"

namespace norva_modules {

namespace {

constexpr int kInformacionTablaSI = 12;  // information read of a module's NIT or SDT
constexpr int kTablaModuloNIT = 1;
constexpr int kTablaModuloSDT = 2;
constexpr int kTransferenciaTablaSI = 1;

}  // namespace

// Writes the table's file when asked, then records the image's summary and sends the image to at
// most one module: the one compruebaEnvioTabla picks. Nothing is sent when no module asks for it.
void tCabecera::generarArchivoSI(int tipo, int tam, const unsigned char* imagen, unsigned int numero,
                                 bool escribeArchivo) {
  const std::string nombre = nombreTablaSI(tipo);
  // With a non-positive size or no image, nothing is written or summarised. For example, tam = -1
  // gives n = 0.
  const size_t n = tam > 0 && imagen != nullptr ? size_t(tam) : 0;
  if (escribeArchivo) {
    switch (escribeFicheroSI(rutaArchivoSI(tipo, numero), imagen, n)) {
      case tEscrituraSI::kOk:
        break;
      case tEscrituraSI::kErrorApertura:
        SYS_LOG(LOG_ERR, "Error opening the file " << nombre);
        break;
      case tEscrituraSI::kErrorEscritura:
        SYS_LOG(LOG_ERR, "Error writing the file " << nombre);
        break;
    }
  }
  resumenTabla_ = resumenImagenSI(tipo, imagen, n);
  moduloTablaSI_ = 0;
  moduloTablaSI_ = compruebaEnvioTabla(resumenTabla_.data(), numero);
  // Zero means no module with this NID asked for the summary.
  if (moduloTablaSI_ == 0) {
    SYS_LOG(LOG_NOTICE, "**************** The " << nombre
                                               << " table does not need to be send to the modules ****************");
    return;
  }
  transfiereTablaModulo(imagen, tam, moduloTablaSI_);
  SYS_LOG(LOG_NOTICE, "**************** The " << nombre << " table is sent to modules (" << moduloTablaSI_
                                             << ") ****************");
}

int tCabecera::compruebaEnvioTabla(const unsigned char* resumen, unsigned int numero) {
  // Walks from the highest address down and stops at the first module that supports SI tables, has
  // this NID and answers nonzero to the summary. For example, with modules 3 and 1 both matching,
  // 3 is chosen.
  for (int d = numModulos_; d >= 1; --d) {
    tModuloCabecera* m = getModulo(d);
    if (m == nullptr || !m->admiteTablasSI() || uint32_t(m->getNID()) != numero) continue;
    if (m->headendControl(this, resumen) != 0) return d;
  }
  return 0;
}

int tCabecera::transfiereTablaModulo(const unsigned char* imagen, int tam, int direccion) {
  tModuloCabecera* m = getModulo(direccion);
  // Returns 0 without sending to an empty address or for an empty image.
  if (m == nullptr || imagen == nullptr || tam <= 0) return 0;
  return m->transferirInfoBroadcast(&puerto_, imagen, unsigned(tam), kTransferenciaTablaSI);
}

int tCabecera::leeTablaModulo(int tipo, unsigned char* buffer, int p1, int p2, int p3, tModuloCabecera* modulo) {
  uint8_t letra = 0;
  tModuloCabecera* m = nullptr;
  if (tipo == kTablaModuloNIT) {
    letra = 'A';
    // For a NIT, the highest address whose NIT summary holds p1 is read, and the `modulo` argument
    // is ignored. For an SDT, only the given module is read.
    for (int d = numModulos_; d >= 1 && m == nullptr; --d) {
      tModuloCabecera* c = getModulo(d);
      if (c != nullptr && c->admiteTablasSI() && c->getResumenNIT().count(p1) != 0) m = c;
    }
  } else if (tipo == kTablaModuloSDT) {
    letra = 'B';
    m = modulo;
  }
  if (m == nullptr || buffer == nullptr) return -1;
  unsigned int cuenta = 0;
  // Any result but 1 reads as -1. Otherwise the byte count it filled is returned.
  if (m->leeInformacionEspecial(&puerto_, kInformacionTablaSI, letra, buffer, &cuenta, uint16_t(p1), uint16_t(p2),
                                uint16_t(p3)) != 1)
    return -1;
  return int(cuenta);
}

}  // namespace norva_modules
