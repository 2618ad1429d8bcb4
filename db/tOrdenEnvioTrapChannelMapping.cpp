/*
 * Compiles tFila's shared row code once for tOrdenEnvioTrapChannelMapping, matching the header's
 * extern template.
 */
#include "db/tOrdenEnvioTrapChannelMapping.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tOrdenEnvioTrapChannelMapping>;

}  // namespace norvadb
