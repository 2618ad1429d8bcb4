/*
 * Compiles tFila's shared row code once for tServiciosSalidaConf, matching the header's extern
 * template.
 */
#include "db/tServiciosSalidaConf.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tServiciosSalidaConf>;

}  // namespace norvadb
