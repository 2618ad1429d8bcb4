// Module saves gathered into shared transactions while the daemon brings
// its modules up (the identification pass and the walks after it),
// when every module makes its first saves one after another: one commit for
// the saves of up to a second instead of one per module.
//
// While a batch is open on a connection, a module's save on that connection
// (tModuloCabecera::guardaModulo) is taken by the batch instead of being
// written at once. The batch writes what it holds through
// tModuloCabecera::guardaModulos once its oldest save is a second old (seen
// when a save comes in or at vence()), and when it closes. A save that does
// not go through leaves its module unsaved, as a failed save of its own
// would. One batch is open at a time; a batch opened while another is open
// takes nothing.
#pragma once
#include <cstdint>
#include <set>

#include "db/sqlite2.h"

namespace norva_modules {

class tModuloCabecera;

class tLoteGuardado {
 public:
  explicit tLoteGuardado(sqlite* db);
  ~tLoteGuardado();
  tLoteGuardado(const tLoteGuardado&) = delete;
  tLoteGuardado& operator=(const tLoteGuardado&) = delete;

  // Writes what the batch holds when its oldest save is a second old.
  void vence();
  // Writes what the batch holds now.
  void guarda();
  // Saves the batch took since it opened.
  unsigned tomados() const { return tomados_; }

  // True when an open batch on `db` took the save of `m`.
  static bool recoge(tModuloCabecera* m, sqlite* db);
  // `m` goes away: its save leaves the open batch unwritten.
  static void olvida(tModuloCabecera* m);
  // The connection `db` is about to close (its file was replaced): an open
  // batch on it drops what it holds, unwritten, and takes no more saves.
  static void descarta(sqlite* db);

 private:
  sqlite* db_;
  bool activo_;
  std::set<tModuloCabecera*> modulos_;
  uint64_t primero_ = 0;  // microseconds of the oldest save held
  unsigned tomados_ = 0;

  static tLoteGuardado* abierto_;
};

}  // namespace norva_modules
