// Table operations that outlast a busy database.
//
// Each table operation makes three attempts with pauses of 1, 2 and 3 s;
// another program holding a database for a few seconds (a front end's long
// write, a vacuum) outlasts them. The scheduler runs each operation a second
// round when the first gives up, so a lock of up to about 6 s costs no
// action. A statement that failed changed nothing, so running it again
// neither loses nor doubles a row.
#pragma once
#include <memory>
#include <vector>

#include "db/intentos.h"
#include "db/sqlite2.h"

namespace norva {

// A selection that frees its rows and its vector when it goes.
template <class R>
struct tLibera {
  void operator()(std::vector<R*>* v) const { R::liberaVector(v); }
};
template <class R>
using tFilas = std::unique_ptr<std::vector<R*>, tLibera<R>>;

constexpr int kRondas = 2;

// R::selecciona in up to kRondas rounds; null when every round failed. A
// read that failed is no empty table: a caller that would write on what it
// read (replace a list, insert a missing row) writes nothing then.
template <class R, class... A>
tFilas<R> selecciona(sqlite* db, const char* clausula, A... args) {
  for (int ronda = 1;; ++ronda) {
    bool leido = false;
    tFilas<R> filas(R::selecciona(db, leido, clausula, args...));
    if (leido) return filas;
    if (ronda == kRondas) return nullptr;
  }
}

// `operacion` (a write returning true on success) in up to kRondas rounds.
template <class F>
bool insiste(F&& operacion) {
  for (int ronda = 1; ronda <= kRondas; ++ronda)
    if (operacion()) return true;
  return false;
}

// `operacion`, a step of the transaction open on `db`, as insiste does; but
// a failure that made SQLite take the transaction back (an I/O error, a full
// disk) ends it at once: another round would run the step outside the
// transaction and commit it alone.
template <class F>
bool insisteEnTransaccion(sqlite* db, F&& operacion) {
  for (int ronda = 1; ronda <= kRondas; ++ronda) {
    if (operacion()) return true;
    if (!norvadb::enTransaccion(db)) return false;
  }
  return false;
}

}  // namespace norva
