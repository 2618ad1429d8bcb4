// The NIT files of the output networks. First the NITs of other networks
// that the flagged networks carry are refreshed (input networks as a module
// receives them, list files under "/NIT_files/"), rewritten as NIT other;
// then each network's NIT file is composed anew (NIT mode 2, flagged) or its
// stored file is offered to the modules again.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "db/tRedes.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"
#include "tralun/si/lista_redes.h"
#include "tralun/si/nit.h"
#include "tralun/si/secciones_nit.h"

namespace norva_modules {

namespace {

constexpr int kTablaModuloNIT = 1;
constexpr size_t kRespuestaModulo = 3;  // bytes of a module's answer before its sections

int entero(const norvadb::tSqlite2parent* c) { return int(enteroDeColumna(c)); }

// A copy of the announced sections of `n` bytes, rewritten as NIT other, into
// `destino`; false (destino untouched) when the run is malformed.
bool guardaComoOtra(tBufferNIT& destino, const uint8_t* datos, size_t n) {
  const size_t total = longitudRunNIT(datos, n);
  if (total == 0) return false;
  auto* copia = new unsigned char[total];
  std::memcpy(copia, datos, total);
  reescribeComoNITOtra(copia, total);
  destino.asigna(copia, int32_t(total));
  return true;
}

void anade(std::vector<uint8_t>& v, const tBufferNIT& r) {
  if (r.longitud > 0 && r.datos) v.insert(v.end(), r.datos.get(), r.datos.get() + r.longitud);
}

}  // namespace

void tCabecera::generarArchivoNIT() {
  SYS_LOG(LOG_NOTICE, "**************** NIT file generation STARTS ****************");

  // A. The other NITs of the flagged networks (NIT mode 2, NIT flag 1).
  {
    const tListaRedes filas(norvadb::tRedes::doSelect(configDb_, " WHERE modo_NIT LIKE %Q "
                                                                 " and Actualizar_NIT LIKE %Q ",
                                                      "2", "1"));
    for (norvadb::tRedes* fila : *filas) {
      if (entero(fila->num_modulos) < 1) {
        SYS_LOG(LOG_WARNING, "Number of modules in the network = 0. We don't update the NIT");
        continue;
      }
      for (long n : numerosDeLista(fila->NITOthers_entrada)) {
        tBufferNIT& registro = nitsEntrada_[int(n)];
        for (int d = numModulos_; d >= 1; --d) {
          tModuloCabecera* m = getModulo(d);
          if (m == nullptr) continue;
          const auto resumen = m->getResumenNIT().find(int(n));
          if (resumen == m->getResumenNIT().end()) continue;
          if (registro.leido && resumen->second.version == registro.version) break;
          std::vector<unsigned char> respuesta(kTamBufferInformacion, 0);
          const int r = leeTablaModulo(kTablaModuloNIT, respuesta.data(), int(n), 0, 0, nullptr);
          if (r < 0) continue;
          if (r == 0) {
            registro.vacia();
            registro.leido = true;
            continue;
          }
          const size_t recibidos = std::min(size_t(r), respuesta.size());
          if (recibidos <= kRespuestaModulo ||
              !guardaComoOtra(registro, respuesta.data() + kRespuestaModulo, recibidos - kRespuestaModulo)) {
            SYS_LOG(LOG_WARNING, "The NIT of input network " << n << " read from module " << d
                                                             << " is malformed; the stored one is kept");
            continue;
          }
          registro.version = resumen->second.version;
          registro.leido = true;
        }
      }
      for (long n : numerosDeLista(fila->NITOthers_archivo)) {
        unsigned char* leido = nullptr;
        const int32_t tam = leer_archivo_NIT_a_buffer(n, &leido, 1);
        const std::unique_ptr<unsigned char[]> archivo(leido);
        tBufferNIT& registro = nitsArchivo_[int(n)];
        if (tam <= 0) {
          SYS_LOG(LOG_WARNING, "Error NIT file: wrong size");
          registro.vacia();
          continue;
        }
        const int version = versionRunNIT(archivo.get(), size_t(tam));
        if (registro.leido && registro.version == version && registro.longitud != 0) continue;
        if (!guardaComoOtra(registro, archivo.get(), size_t(tam))) {
          SYS_LOG(LOG_WARNING, "The NIT list file " << n << " is malformed; its sections are left out");
          registro.vacia();
          continue;
        }
        registro.version = version;
        registro.leido = true;
      }
    }
  }

  // B. The NIT file of every network, from the table as it is now.
  const tListaRedes filas(norvadb::tRedes::doSelect(configDb_, nullptr));
  for (norvadb::tRedes* fila : *filas) {
    if (entero(fila->num_modulos) < 1) {
      SYS_LOG(LOG_WARNING, "Number of modules in the network = 0. We don't update the NIT");
      continue;
    }
    const int nid = entero(fila->NID);
    const int modo = entero(fila->modo_NIT);
    if (modo != 1 && modo != 2) continue;
    int bandera = entero(fila->Actualizar_NIT);
    // A flag set in this run that the row refused to store counts as set.
    if (bandera == 0 && marcaNITDebida(nid)) bandera = 1;
    bool compone = modo == 2 && bandera != 0;
    if (compone && bandera == 1 && nitsRed_[nid].longitud <= 0) {
      // Its own NIT, which the pass builds for flag 1 once all its modules
      // are found, has not been built yet: the file and the flag wait for it
      // (cleared now, the flag would leave the network's file without its
      // own NIT until something set it again). Any other flag never gets an
      // own NIT built, so its file is composed from the stores as they stand.
      SYS_LOG(LOG_NOTICE, "The NIT of network " << nid << " is not built yet; its NIT file and its update flag are kept");
      compone = false;
    }

    if (compone) {
      asignaEntero(fila->Actualizar_NIT, fila->Actualizar_NITModificado, 0);
      fila->update(configDb_);
      olvidaMarcaNITDebida(nid);
      std::vector<uint8_t> payload;
      anade(payload, nitsRed_[nid]);
      for (long n : numerosDeLista(fila->NITOthers_salida)) {
        const tBufferNIT& otra = nitsRed_[int(n)];
        if (otra.longitud <= 0 || !otra.datos) continue;
        std::vector<uint8_t> copia(otra.datos.get(), otra.datos.get() + otra.longitud);
        reescribeComoNITOtra(copia.data(), copia.size());
        payload.insert(payload.end(), copia.begin(), copia.end());
      }
      for (long n : numerosDeLista(fila->NITOthers_entrada)) anade(payload, nitsEntrada_[int(n)]);
      for (long n : numerosDeLista(fila->NITOthers_archivo)) anade(payload, nitsArchivo_[int(n)]);
      // The header carries the version the own NIT went out with, which the
      // row may not hold yet (its write refused).
      const uint32_t version = uint32_t(versionNITEnVigor(nid, enteroDeColumna(fila->VersionNIT)));
      const std::vector<uint8_t> imagen =
          construyeImagenSI(kTablaSINIT, uint32_t(nid), version, payload.data(), payload.size());
      generarArchivoSI(kTablaSINIT, int(imagen.size()), imagen.data(), uint32_t(nid), true);
      continue;
    }

    unsigned char* leido = nullptr;
    const int32_t tam = leer_archivo_NIT_a_buffer(nid, &leido, 0);
    const std::unique_ptr<unsigned char[]> archivo(leido);
    if (tam <= 0) {
      SYS_LOG(LOG_WARNING, "Error NIT file: wrong size");
      continue;
    }
    if (!imagenSIValida(archivo.get(), size_t(tam))) {
      SYS_LOG(LOG_WARNING, "The stored NIT file of network " << nid << " is damaged; it is not offered");
      continue;
    }
    generarArchivoSI(kTablaSINIT, int(tam), archivo.get(), uint32_t(nid), false);
  }
  SYS_LOG(LOG_NOTICE, "**************** NIT file generation ENDS ****************");
}

}  // namespace norva_modules
