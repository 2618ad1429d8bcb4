#include "db/tTralunStats.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tTralunStats>;

}  // namespace norvadb
