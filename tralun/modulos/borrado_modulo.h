// The deletes of a module's rows from the module database, each its own
// statement, in this order: firmware orders, queued parameter changes,
// variables, and last the `modulo` row. A removal cut short leaves the row
// that names the module, so it is still known (at the next start too) and
// removed again; never queued work for a module that the table no longer
// names.
#pragma once
#include <vector>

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

// How far a removal tried again later deletes from each of the two queues
// (ordenActfirmware, variableModuloModif): rows there may have been queued
// after the removal, for the module that comes to the address next.
struct tFilasCola {
  enum tAlcance {
    kTodas,    // every row of the address: the removal met only locks so far
    kEstas,    // the rows `ids`, read after the removal failed otherwise
    kNinguna,  // none: the queue could not be read then, its rows are left
  };
  tAlcance alcance[kBorraVariables] = {kTodas, kTodas};
  std::vector<long long> ids[kBorraVariables];
};

// After a failure other than a lock: the queues of steps `desde` ..
// kBorraCambios still deleted whole are bounded to the rows of `direccion`
// there now (one read each, one attempt without pause or line), or to none
// when that read fails.
void acotaFilasCola(sqlite* db, int direccion, int desde, tFilasCola& filas);

// As borraFilasModulo with one attempt, for a removal tried again later,
// each queue's delete bounded by `filas`, up to step `hasta` (not included:
// kBorraVariables runs the queues' deletes alone). Returns the step that
// failed, or kBorradoHecho when every step before `hasta` went through.
int borraFilasPendientes(sqlite* db, int direccion, int desde, const tFilasCola& filas,
                         int hasta = kBorradoHecho);

}  // namespace norva_modules
