/*
 * Compiles tFila's shared row code once for tPlaylistCanalInfo, matching the header's extern
 * template.
 */
#include "db/tPlaylistCanalInfo.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tPlaylistCanalInfo>;

}  // namespace norvadb
