#include "db/tAlarma.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tAlarma>;

}  // namespace norvadb
