#include "db/tSiglevel.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tSiglevel>;

}  // namespace norvadb
