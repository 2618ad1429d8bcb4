// The own NIT (table_id 0x40) of one output network in NIT mode 2: built from
// the network's modules, its pattern NIT and its redes switches, kept in
// nitsRed for the network's NIT file. Its version moves only when the NIT
// differs from the one in the stored NIT file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "db/tRedes.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"
#include "tralun/si/nit.h"

namespace norva_modules {

namespace {

// The table number passed to leeTablaModulo to ask a module for a NIT.
constexpr int kTablaModuloNIT = 1;
constexpr int kPatronDeArchivo = 2;  // tipo_NIT_patron: pattern from "/NIT_files/"
// Skipped before the answer's sections are handed to the NIT parser.
constexpr int kRespuestaModulo = 3;  // bytes of a module's answer before its sections

int entero(const norvadb::tSqlite2parent* c) { return int(enteroDeColumna(c)); }

}  // namespace

void tCabecera::leeDatosModulosNIT(tMapaTS& mapa, int nid) {
  // With the KRO310 reader, each TS entry points at the module's channel map rather than its
  // service map.
  const bool mapaCanales = modeloLector_ == kModeloKRO310;
  // Walks addresses from the highest down and keeps only SI-capable modules of network `nid`.
  for (int d = numModulos_; d >= 1; --d) {
    tModuloCabecera* m = getModulo(d);
    if (m == nullptr || !m->admiteTablasSI() || m->getNID() != nid) continue;
    registroTS& r = mapa[d];
    // Resets the entry, so no field or mark from an earlier pass survives.
    r = registroTS{};
    r.subModelo = uint32_t(m->getSubModelo());
    r.frecuencia = uint32_t(m->getFrecuencia());
    r.symbolRate = uint32_t(m->getSymbolRate());
    r.modulacion = uint8_t(m->getModulacion());
    r.tsid = uint32_t(m->getTSID());
    r.onid = uint32_t(m->getONID());
    r.parametrosDVBT = uint32_t(m->getParametrosDVBT());
    // Stores the address of the module's own map, so the entry is good only while that module
    // lives.
    r.servicios = mapaCanales ? &m->getMapaCanales() : &m->getMapaServicios();
  }
}

void tCabecera::datosModuloNIT(const tMapaTS& mapa) {
  // Hands each module back the mark that marcaTSDuplicados set in its entry.
  for (const auto& [d, r] : mapa)
    if (tModuloCabecera* m = getModulo(d)) m->setMarcaTS(r.marca);
}

void tCabecera::generarNITred(norvadb::tRedes& fila) {
  const int nid = entero(fila.NID);
  SYS_LOG(LOG_NOTICE, "******************* NIT table generation for NETWORK " << nid
                                                                            << " STARTS **************************");
  const int nidPatron = entero(fila.NID_NIT_patron);
  const int tipoPatron = entero(fila.tipo_NIT_patron);
  const int noQuitarTS = entero(fila.noQuitarTS);
  tMapaTS mapa;
  leeDatosModulosNIT(mapa, nid);
  tNIT nit;

  // A pattern number of 0 means no pattern NIT; otherwise `tipoPatron` picks a list file or a
  // module read.
  if (nidPatron == 0) {
    nit.descartaPatron();
  } else if (tipoPatron == kPatronDeArchivo) {
    unsigned char* leido = nullptr;
    const int32_t n = leer_archivo_NIT_a_buffer(nidPatron, &leido, 1);
    const std::unique_ptr<unsigned char[]> patron(leido);
    if (n <= 0) {
      SYS_LOG(LOG_WARNING, "Error NIT file: wrong size");
      nit.descartaPatron();
    } else {
      nit.leeSeccionesPatron(patron.get(), size_t(n));
    }
  } else {
    std::vector<unsigned char> respuesta(kTamBufferInformacion, 0);
    const int r = leeTablaModulo(kTablaModuloNIT, respuesta.data(), nidPatron, 0, 0, nullptr);
    // -1 drops the pattern, while 0 or any other negative result, checked below, ends the call
    // before anything is built.
    if (r == -1) {
      nit.descartaPatron();
    } else if (r <= 0) {
      // Leaves nitsRed_, the row and the stored file as they were; the closing log line is not
      // written.
      return;
    } else {
      const size_t n = std::min(size_t(r), respuesta.size());
      // An answer of 3 bytes or fewer loads no pattern sections, and descartaPatron is not called
      // either.
      if (n > size_t(kRespuestaModulo))
        nit.leeSeccionesPatron(respuesta.data() + kRespuestaModulo, n - kRespuestaModulo);
    }
  }

  const int anterior = entero(fila.VersionNIT);
  // The next version wraps at 8 bits: 254 gives 255, and 255 gives 0.
  const int nueva = anterior > 254 ? 0 : anterior + 1;
  nit.nuevaPrimeraSeccion(uint32_t(nid), uint8_t(nueva));
  nit.anadeDescriptorNombreRed(fila.Nombre != nullptr ? fila.Nombre->getString() : std::string());
  if (nit.tienePatron()) nit.copiaDescriptoresRedPatron(uint32_t(nid), mapa, noQuitarTS);
  // Marks must be set before datosModuloNIT copies them to the modules and before construyeBucleTS
  // reads the map.
  nit.marcaTSDuplicados(mapa);
  datosModuloNIT(mapa);
  nit.construyeBucleTS(uint32_t(nid), mapa, entero(fila.autoServiceList), entero(fila.autoFrecuencyList), noQuitarTS,
                       entero(fila.LCN_mode), serviciosModulo_);
  nit.finalizaSecciones();

  // The stored file: a damaged one counts as missing.
  unsigned char* leido = nullptr;
  int32_t tam = leer_archivo_NIT_a_buffer(nid, &leido, 0);
  const std::unique_ptr<unsigned char[]> almacenado(leido);
  // From here a positive `tam` means a valid image of at least 20 bytes, which the payload copy
  // below relies on.
  if (tam > 0 && !imagenSIValida(almacenado.get(), size_t(tam))) {
    SYS_LOG(LOG_WARNING, "The stored NIT file of network " << nid << " is damaged; it counts as missing");
    tam = 0;
  }
  // Only a result of exactly 1 counts as unchanged.
  const bool igual = tam > 0 && nit.esIgualAArchivo(almacenado.get(), tam) == 1;

  tBufferNIT& entrada = nitsRed_[nid];
  entrada.vacia();
  int registrada = 0;
  if (igual) {
    SYS_LOG(LOG_NOTICE, "NIT has not changed. New file will not be generated.");
    // Drops the 16-byte header and the 4-byte CRC: a 120-byte file gives 100 payload bytes, copied
    // from offset 16.
    const int32_t n = tam - int32_t(kMinimoArchivoSI);
    auto* copia = new unsigned char[size_t(n)];
    std::memcpy(copia, almacenado.get() + kCabeceraArchivoSI, size_t(n));
    entrada.asigna(copia, n);
    // An unchanged NIT keeps the old version, so the stored file and the row stay in step.
    entrada.version = anterior;
    registrada = anterior;
  } else {
    SYS_LOG(LOG_NOTICE, "New NIT version will be generated (" << nueva << ")");
    unsigned char* bytes = nullptr;
    const int n = nit.serializa(&bytes);
    entrada.asigna(bytes, n);
    entrada.version = nueva;
    registrada = nueva;
  }
  // Set in both branches, so generarArchivoNIT's flag-1 check finds an own NIT built in this pass.
  entrada.leido = true;
  asignaEntero(fila.VersionNIT, fila.VersionNITModificado, registrada);
  // A refused row write keeps the version owed in versionesDebidas_, where generarArchivoNIT and
  // the next pass find it.
  anotaVersionesDebidas(fila, nid, fila.update(configDb_));
  SYS_LOG(LOG_NOTICE, "******************* NIT table generation for NETWORK " << nid
                                                                            << " ENDS **************************");
}

}  // namespace norva_modules
