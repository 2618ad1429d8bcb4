/*
 * Instantiates the shared tFila row operations once for tConfTipo.
 */
#include "db/tConfTipo.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tConfTipo>;

}  // namespace norvadb
