/*
 * Compiles tFila's shared row code once for tListaItemZUB, matching the header's extern template.
 */
#include "db/tListaItemZUB.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tListaItemZUB>;

}  // namespace norvadb
