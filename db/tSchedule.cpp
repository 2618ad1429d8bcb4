/*
 * Compiles tFila's shared row code once for tSchedule, matching the header's extern template.
 */
#include "db/tSchedule.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tSchedule>;

}  // namespace norvadb
