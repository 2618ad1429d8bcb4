// Module removals whose deletes did not all go through (the module database
// held past the attempts, a table renamed away, a trigger refusing the
// delete). The module object is gone; the deletes left undone for its bus
// address are tried again from the one that failed, without holding back the
// cycle: each try is one attempt per statement without pause, after a
// failure on a lock at the next look, after a failure of another cause once
// every kPeriodoReintento seconds (tRitmoReintento).
//
// The queued work of the address (firmware orders, parameter changes) is
// deleted later only as the removal's own attempts would have deleted it:
// after locks alone, all of it at the next cycle, as an attempt once the
// hold ended would; after a failure of another cause only the rows there
// when it failed (their ids read then), since rows queued later are for the
// module that comes to the address next. A queue that cannot be read then
// (renamed away) keeps its rows, as a removal that gives up keeps them.
//
// A pending removal is dropped when a module is put again at its address:
// that module's identification owns the address's rows from then on. It is
// held in memory only: after a kill, the next start loads the module from
// its row still in `modulo` and the identification pass removes it again.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "db/sqlite2.h"
#include "tralun/modulos/borrado_modulo.h"
#include "tralun/ritmo_reintento.h"

namespace norva_modules {

class tBorradosPendientes {
 public:
  // Seconds between the tries of a removal that failed for another cause
  // than a lock.
  static constexpr uint64_t kPeriodoReintento = 60;

  // The removal of the rows of `direccion` stopped at step `paso`
  // (tPasoBorrado); `porBloqueo`: on a lock. After a failure other than a
  // lock, the queue rows still to be deleted are read from `db` (tFilasCola).
  void anota(sqlite* db, int direccion, int paso, bool porBloqueo);
  // A module is put at `direccion`: its removal is no longer pending. The
  // queued work of the module that left, as far as the removal would still
  // delete it, is deleted first in one attempt on `db` (null: none), so that
  // the module that comes does not take it once the fault is over. (Whether
  // the row it left in `modulo` is still there is the census's to say.)
  void olvida(sqlite* db, int direccion);
  // The module database is another file now: none of its queue rows is
  // known to be older than the removal. The removals stay pending, from the
  // first delete, but for the queues, whose rows are left.
  void olvidaBaseDatos();
  // Tries the pending removals that are due on `db`.
  void intenta(sqlite* db);

  bool pendiente(int direccion) const { return pendientes_.count(direccion) != 0; }
  bool vacio() const { return pendientes_.empty(); }

 private:
  struct tPendiente {
    int paso;
    tFilasCola filasCola;
    tRitmoReintento ritmo{kPeriodoReintento};
  };
  std::map<int, tPendiente> pendientes_;
};

}  // namespace norva_modules
