/*
 * Compiles tFila's shared row code once for tRedes, matching the header's extern template.
 */
#include "db/tRedes.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tRedes>;

}  // namespace norvadb
