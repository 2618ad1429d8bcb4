/*
 * Instantiates the shared tFila row operations once for tConfiguracion.
 */
#include "db/tConfiguracion.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tConfiguracion>;

}  // namespace norvadb
