/*
 * Compiles tFila's shared row code once for tOrdenSms, matching the header's extern template.
 */
#include "db/tOrdenSms.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tOrdenSms>;

}  // namespace norvadb
