// SDTs of the headend: each SI-capable module's output SDT, rebuilt from the
// SDT it receives, and the SDT file of an output network assembled from its
// modules' SDTs, whose version moves only when the contents change.
#include <memory>
#include <vector>

#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/elementos_editables.h"
#include "tralun/si/sdt.h"

namespace norva_modules {

namespace {

constexpr int kTablaModuloSDT = 2;
constexpr int kLecturasSDT = 3;

// Replaces the store entry with a new[] array from the builder.
template <class F>
void guardaEnAlmacen(tBufferNIT& entrada, F&& genera) {
  unsigned char* bytes = nullptr;
  const int n = genera(&bytes);
  entrada.version = 0;
  entrada.asigna(n > 0 ? bytes : nullptr, n);
  if (n <= 0) delete[] bytes;
}

}  // namespace

bool tCabecera::actualizaSDTModulo(int direccion, tModuloCabecera* modulo, int autoServiceList) {
  std::vector<unsigned char> respuesta(kTamBufferInformacion, 0);
  tSDT sdt;
  // An answer without a single complete section counts as a failed read.
  bool leida = false;
  for (int i = 0; i < kLecturasSDT && !leida; ++i) {
    const int n = leeTablaModulo(kTablaModuloSDT, respuesta.data(), 0, 0, 0, modulo);
    leida = n > 0 && sdt.parseaBufferSDT(respuesta.data(), unsigned(n)) > 0;
  }
  if (!leida) {
    sdtsModulo_[direccion].vacia();
    return false;
  }

  sdt.iniciaSDTsalida();
  if (modeloLector_ == kModeloKRO310) {
    sdt.generaSDTMapeoCanales(modulo->getMapaCanales(), modulo->getModoSDT());
  } else {
    std::vector<unsigned char> bloque(kTamBufferInformacion, 0);
    const int n = modulo->leeInformacionTipo1(&puerto_, bloque.data());
    const telementos_editables elementos(bloque.data(), n);
    sdt.copiaServiciosFiltrados(elementos, modulo->getModoSDT());
  }
  sdt.finalizaSDT();

  guardaEnAlmacen(sdtsModulo_[direccion], [&](unsigned char** b) { return sdt.generaBufferSDT(b); });
  if (autoServiceList != 0)
    guardaEnAlmacen(serviciosModulo_[direccion], [&](unsigned char** b) { return sdt.generaListaServicios(b); });
  modulo->setRegenerarSDT(false);
  return true;
}

void tCabecera::generarSDTred(const std::vector<int>& direcciones, int total, unsigned int numero,
                              uint32_t* version, bool regenerar) {
  unsigned char* leido = nullptr;
  long tamAlmacenado = leer_archivo_SDT_a_buffer(long(numero), &leido);
  const std::unique_ptr<unsigned char[]> almacenado(leido);
  // A damaged file (cut short, or its CRC wrong) is no table: it counts as
  // missing and is replaced by the next one built.
  if (tamAlmacenado > 0 && !imagenSIValida(almacenado.get(), size_t(tamAlmacenado))) {
    SYS_LOG(LOG_WARNING, "The stored SDT file of network " << numero << " is damaged; it counts as missing");
    tamAlmacenado = 0;
  }

  if (!regenerar) {
    if (tamAlmacenado == 0) {
      SYS_LOG(LOG_WARNING, "Error SDT file: wrong size");
      return;
    }
    generarArchivoSI(kTablaSISDT, int(tamAlmacenado), almacenado.get(), numero, false);
    return;
  }
  if (total <= 0) return;

  // The payload is built from the entries themselves, whatever `total` says.
  std::vector<uint8_t> payload;
  for (int d : direcciones) {
    const tBufferNIT& e = sdtsModulo_[d];
    if (e.longitud > 0 && e.datos) payload.insert(payload.end(), e.datos.get(), e.datos.get() + e.longitud);
  }
  if (payload.empty()) return;
  const std::vector<uint8_t> imagen = construyeImagenSI(kTablaSISDT, numero, *version, payload.data(), payload.size());

  if (tamAlmacenado > 0 &&
      comparaArchivosSI(almacenado.get(), tamAlmacenado, imagen.data(), long(imagen.size()))) {
    *version = almacenado[3];
    SYS_LOG(LOG_INFO, "SDT contents are equal to the previous stored SDT. SDT version will not be updated ("
                          << *version << ").");
    generarArchivoSI(kTablaSISDT, int(tamAlmacenado), almacenado.get(), numero, false);
  } else {
    SYS_LOG(LOG_INFO, "SDT contents are different from the previous stored SDT. SDT version will be updated ("
                          << *version << ").");
    generarArchivoSI(kTablaSISDT, int(imagen.size()), imagen.data(), numero, true);
  }
}

}  // namespace norva_modules
