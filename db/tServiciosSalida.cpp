/*
 * Compiles tFila's shared row code once for tServiciosSalida, matching the header's extern
 * template.
 */
#include "db/tServiciosSalida.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tServiciosSalida>;

}  // namespace norvadb
