/*
 * Compiles tFila's shared row code once for tParamStatus, matching the header's extern template.
 */
#include "db/tParamStatus.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tParamStatus>;

}  // namespace norvadb
