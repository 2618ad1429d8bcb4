// The deletes of a module's rows from the module database, each its own
// statement, in this order: firmware orders, queued parameter changes,
// variables, and last the `modulo` row. A removal cut short leaves the row
// that names the module, so it is still known (at the next start too) and
// removed again; never queued work for a module that the table no longer
// names. Each queue's delete takes the address's rows there when it runs:
// rows queued after it ran are for the next module at the address.
#pragma once
#include <string>

#include "db/sqlite2.h"

namespace norva_modules {

// The steps, in order.
enum tPasoBorrado : int {
  kBorraOrdenesFirmware = 0,  // ordenActfirmware
  kBorraCambios = 1,          // variableModuloModif
  kBorraVariables = 2,        // variableModulo
  kBorraFilaModulo = 3,       // modulo
  kBorradoHecho = 4,          // every step done
};

// Runs the deletes of the rows of bus address `direccion` from step `desde`
// on, stopping at the first that fails, and returns that step (kBorradoHecho
// when all went through). Each statement gets the attempts and pauses of the
// table operations, with their error lines; with `unIntento` one attempt
// without pause or line.
int borraFilasModulo(sqlite* db, int direccion, int desde, bool unIntento);

// The text of the delete of step `paso` for `direccion` (for the log lines
// that name a delete still owed).
std::string sentenciaBorrado(int direccion, int paso);

}  // namespace norva_modules
