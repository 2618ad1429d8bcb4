/*
 * Compiles tFila's shared row code once for tOrdenActfirmware, matching the header's extern
 * template.
 */
#include "db/tOrdenActfirmware.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tOrdenActfirmware>;

}  // namespace norvadb
