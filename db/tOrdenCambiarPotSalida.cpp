/*
 * Compiles tFila's shared row code once for tOrdenCambiarPotSalida, matching the header's extern
 * template.
 */
#include "db/tOrdenCambiarPotSalida.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tOrdenCambiarPotSalida>;

}  // namespace norvadb
