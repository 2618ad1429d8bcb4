// One SI pass over the output networks of table redes: each module that asks
// for it gets its output SDT rebuilt, each network's SDT file is rebuilt or
// offered again, the NIT of each flagged mode-2 network is rebuilt, and the
// pass ends with the NIT files of all networks.
#include <cstdlib>
#include <string>
#include <vector>

#include "db/tRedes.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"
#include "tralun/si/lista_redes.h"

namespace norva_modules {

namespace {

// The count is kept across passes and is cleared only when the third failure lets the pass go on.
constexpr int kFallosSDTAntesDeSeguir = 3;  // the third failed refresh in a row lets the pass go on
constexpr int kPausaFalloSDT = 4;           // seconds

int entero(const norvadb::tSqlite2parent* c) { return int(enteroDeColumna(c)); }

}  // namespace

// Returns false when table redes is empty or when a module's SDT refresh fails and the pass is cut
// short; otherwise it ends with generarArchivoNIT and returns true.
bool tCabecera::generarTablasSi() {
  const tListaRedes filas(norvadb::tRedes::doSelect(configDb_, nullptr));
  if (filas->empty()) return false;

  for (norvadb::tRedes* fila : *filas) {
    const int nid = entero(fila->NID);
    if (nid == 0) continue;
    // Retries any state that an earlier pass could not store, before this network is handled.
    escribeVersionesDebidas(*fila, nid);
    const int numModulos = entero(fila->num_modulos);
    if (numModulos == 0) continue;
    SYS_LOG(LOG_NOTICE, "SDT and NIT table generation is required for network " << nid);

    std::vector<int> direcciones;
    // Collects the addresses from the highest down, the order in which the SDT payload is later
    // laid out.
    for (int d = numModulos_; d >= 1; --d) {
      tModuloCabecera* m = getModulo(d);
      if (m != nullptr && m->getNID() == nid) direcciones.push_back(d);
    }
    // A network whose modules are not all found, for example 2 of 3, is left out entirely, NIT
    // included.
    if (direcciones.empty() || int(direcciones.size()) != numModulos) continue;

    const int autoServiceList = entero(fila->autoServiceList);
    bool refrescada = false;
    int total = 0;
    for (int d : direcciones) {
      tModuloCabecera* m = getModulo(d);
      // Only SI-capable modules that ask for it are refreshed, and never one that sends a channel
      // map.
      if (m->admiteTablasSI() && m->getRegenerarSDT() && !m->getEnvioMapaCanales()) {
        refrescada = true;
        SYS_LOG(LOG_NOTICE, " ************** SDT table is updated to module " << d << " *********************");
        if (!actualizaSDTModulo(d, m, autoServiceList)) {
          ++intentosSDT_;
          if (intentosSDT_ < kFallosSDTAntesDeSeguir) {
            SYS_LOG(LOG_ERR, "Error processing modulo " << d << " SDT. Attempt number: " << intentosSDT_);
            // The first and second failures in a row pause 4 seconds and end the whole pass, so
            // later networks and the NIT files wait for the next call.
            sys::sleepSeconds(kPausaFalloSDT);
            return false;
          }
          intentosSDT_ = 0;
        }
      }
      // Counts every module's store, refreshed or not; a store emptied by a failed refresh adds 0.
      total += sdtsModulo_[d].longitud;
    }

    if (!refrescada) {
      // With nothing refreshed, the stored file is offered again and the version is only passed
      // along.
      uint32_t version = uint32_t(entero(fila->VersionSDT));
      generarSDTred(direcciones, total, uint32_t(nid), &version, false);
    } else {
      const int anterior = entero(fila->VersionSDT);
      // Proposes the next version, wrapping 255 to 0; generarSDTred puts back the stored one when
      // the contents are equal.
      uint32_t version = anterior > 254 ? 0 : uint32_t(anterior + 1);
      generarSDTred(direcciones, total, uint32_t(nid), &version, true);
      asignaEntero(fila->VersionSDT, fila->VersionSDTModificado, long(version));
      if (autoServiceList == 1) {
        // Every network whose NITOthers_salida lists this one gets its NIT flag set as well, each
        // in its own row write.
        asignaEntero(fila->Actualizar_NIT, fila->Actualizar_NITModificado, 1);
        const tListaRedes otras(norvadb::tRedes::doSelect(configDb_, nullptr));
        for (norvadb::tRedes* otra : *otras) {
          for (long n : numerosDeLista(otra->NITOthers_salida)) {
            if (n != nid) continue;
            asignaEntero(otra->Actualizar_NIT, otra->Actualizar_NITModificado, 1);
            // This row holds the flag alone: written, only an owed flag is
            // done with.
            if (otra->update(configDb_))
              olvidaMarcaNITDebida(entero(otra->NID));
            else
              anotaVersionesDebidas(*otra, entero(otra->NID), false);
          }
        }
      }
      // Stores the SDT version and any flag together; if the write is refused, what changed is
      // kept as owed.
      anotaVersionesDebidas(*fila, nid, fila->update(configDb_));
    }

    // Reads the flag from the row in memory, so a flag set just above builds the NIT in this same
    // pass.
    if (entero(fila->modo_NIT) == 2 && entero(fila->Actualizar_NIT) == 1) generarNITred(*fila);
  }

  // Rows written above for other networks take effect here: the NIT files
  // are made from table redes read again.
  generarArchivoNIT();
  return true;
}

void tCabecera::escribeVersionesDebidas(norvadb::tRedes& fila, int nid) {
  const auto it = versionesDebidas_.find(nid);
  if (it == versionesDebidas_.end()) return;
  if (it->second.nit) asignaEntero(fila.VersionNIT, fila.VersionNITModificado, *it->second.nit);
  if (it->second.sdt) asignaEntero(fila.VersionSDT, fila.VersionSDTModificado, *it->second.sdt);
  if (it->second.marcaNIT) asignaEntero(fila.Actualizar_NIT, fila.Actualizar_NITModificado, 1);
  // The values already sit in the row in memory even when the write fails; the owed entry stays
  // until a later call stores them.
  if (!fila.update(configDb_)) return;
  SYS_LOG(LOG_NOTICE, "The SI state of network " << nid << " is stored again");
  versionesDebidas_.erase(it);
}

void tCabecera::anotaVersionesDebidas(const norvadb::tRedes& fila, int nid, bool escrita) {
  if (escrita) {
    versionesDebidas_.erase(nid);
    return;
  }
  // A flag counts as owed only when it was changed and now reads 1.
  const bool marca = fila.Actualizar_NITModificado && entero(fila.Actualizar_NIT) == 1;
  // A row with none of these columns changed leaves nothing owed.
  if (!fila.VersionNITModificado && !fila.VersionSDTModificado && !marca) return;
  tVersionesDebidas& debidas = versionesDebidas_[nid];
  if (fila.VersionNITModificado) debidas.nit = entero(fila.VersionNIT);
  if (fila.VersionSDTModificado) debidas.sdt = entero(fila.VersionSDT);
  if (marca) debidas.marcaNIT = true;
  SYS_LOG(LOG_WARNING, "The SI state of network " << nid << " was not stored; it is kept until the row takes it");
}

long long tCabecera::versionNITEnVigor(int nid, long long guardada) const {
  const auto it = versionesDebidas_.find(nid);
  // A NIT version not yet stored takes precedence over the one the row holds.
  return it != versionesDebidas_.end() && it->second.nit ? *it->second.nit : guardada;
}

bool tCabecera::marcaNITDebida(int nid) const {
  const auto it = versionesDebidas_.find(nid);
  return it != versionesDebidas_.end() && it->second.marcaNIT;
}

void tCabecera::olvidaMarcaNITDebida(int nid) {
  const auto it = versionesDebidas_.find(nid);
  if (it == versionesDebidas_.end()) return;
  it->second.marcaNIT = false;
  // The entry goes once neither the flag nor any version is owed.
  if (!it->second.nit && !it->second.sdt) versionesDebidas_.erase(it);
}

}  // namespace norva_modules
