// Whether a table of the status database answers, decided once per cycle.
//
// A statement on a missing or damaged table (or a file that is not a
// database) fails after all its attempts, and so does every other one on
// that table until it is mended: once one has failed so in a cycle, the
// other readers and writers of the table skip it until the next cycle, and
// keep what they would have written for then. A lock (another program holds
// the database) or a write the table refuses (a trigger, a full disk) is no
// verdict on the table: the next statement tries it as usual.
#pragma once
#include "db/errores.h"

namespace norva {

class tVeredictoTabla {
 public:
  // A new cycle: the table is tried again. Whether it was found unreadable
  // in the cycle that ends is kept (ilegibleAntes).
  void nuevoCiclo() {
    ilegibleAntes_ = ilegible_;
    ilegible_ = false;
  }
  // Found unreadable in this cycle: skip it.
  bool ilegible() const { return ilegible_; }
  // Found unreadable in the cycle before this one.
  bool ilegibleAntes() const { return ilegibleAntes_; }
  // After a statement on the table failed (`lectura`: a select, which no
  // table refuses as it may a write): true when it failed on a lock.
  bool anotaFallo(bool lectura) {
    if (norvadb::falloPorBloqueo()) return true;
    if (lectura || norvadb::falloPorTablaIlegible()) ilegible_ = true;
    return false;
  }

 private:
  bool ilegible_ = false;
  bool ilegibleAntes_ = false;
};

}  // namespace norva
