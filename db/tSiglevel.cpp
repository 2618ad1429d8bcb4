/*
 * Instantiates the shared row operations for siglevel and selects its newest readings by insertion
 * order.
 */
#include "db/tSiglevel.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tSiglevel>;

std::vector<tSiglevel*>* tSiglevel::lecturasMasNuevas(sqlite* db, size_t n, bool& leido) {
  return ultimasInsertadas(db, leido, kIntentos, n, "");
}

}  // namespace norvadb
