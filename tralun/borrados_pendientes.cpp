/*
 * Keeps, per bus address, the module removals whose row deletes stopped partway and resumes them.
 * anota records the failed step, intenta retries due entries from that step and drops finished
 * ones, olvida ends an entry when another module takes the address, and olvidaBaseDatos restarts
 * every entry without its queue rows.
 */
#include "tralun/borrados_pendientes.h"

#include <string>

#include "db/errores.h"
#include "sys/log.h"
#include "tralun/modulos/borrado_modulo.h"

namespace norva_modules {

namespace {
constexpr const char* kOperacion = "eliminaModulo";
}

void tBorradosPendientes::anota(sqlite* db, int direccion, int paso, bool porBloqueo) {
  tPendiente p{paso, tFilasCola{}};
  // Only a failure other than a lock bounds the queue rows now; after a lock the bounds stay as
  // constructed.
  if (!porBloqueo) acotaFilasCola(db, direccion, paso, p.filasCola);
  p.ritmo.intentado(porBloqueo);
  // insert_or_assign replaces an earlier entry for the address, restarting its pacing.
  pendientes_.insert_or_assign(direccion, p);
  sys::log(LOG_ERR, kOperacion,
           "Rows of the removed module not deleted, tried again later: module " + std::to_string(direccion));
}

void tBorradosPendientes::olvida(sqlite* db, int direccion) {
  auto it = pendientes_.find(direccion);
  if (it == pendientes_.end()) return;
  // The variables and the `modulo` row are the new module's from now on.
  if (db != nullptr && it->second.paso < kBorraVariables &&
      borraFilasPendientes(db, direccion, it->second.paso, it->second.filasCola, kBorraVariables) < kBorraVariables)
    sys::log(LOG_ERR, kOperacion,
             "Queued work of the removed module not deleted before another took its place: module " +
                 std::to_string(direccion));
  pendientes_.erase(it);
}

void tBorradosPendientes::olvidaBaseDatos() {
  for (auto& [direccion, p] : pendientes_) {
    p.paso = kBorraOrdenesFirmware;
    // With every scope set to none, no queue row of the new file is deleted.
    for (tFilasCola::tAlcance& a : p.filasCola.alcance) a = tFilasCola::kNinguna;
  }
}

void tBorradosPendientes::intenta(sqlite* db) {
  if (db == nullptr) return;
  for (auto it = pendientes_.begin(); it != pendientes_.end();) {
    tPendiente& p = it->second;
    if (!p.ritmo.toca()) {
      ++it;
      continue;
    }
    // The step reached is kept, so the next try starts there.
    p.paso = borraFilasPendientes(db, it->first, p.paso, p.filasCola);
    if (p.paso == kBorradoHecho) {
      sys::log(LOG_WARNING, kOperacion, "Rows of the removed module deleted: module " + std::to_string(it->first));
      it = pendientes_.erase(it);
      continue;
    }
    // Whether this failure was a lock decides the next try's delay.
    const bool porBloqueo = norvadb::falloPorBloqueo();
    if (!porBloqueo) acotaFilasCola(db, it->first, p.paso, p.filasCola);
    p.ritmo.intentado(porBloqueo);
    ++it;
  }
}

}  // namespace norva_modules
