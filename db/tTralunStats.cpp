/*
 * Instantiates the shared row operations for tralunStats and selects its newest periods by
 * insertion order.
 */
#include "db/tTralunStats.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tTralunStats>;

std::vector<tTralunStats*>* tTralunStats::periodosMasNuevos(sqlite* db, size_t n, bool& leido) {
  return ultimasInsertadas(db, leido, kIntentos, n, "");
}

}  // namespace norvadb
