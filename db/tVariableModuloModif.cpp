#include "db/tVariableModuloModif.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tVariableModuloModif>;

}  // namespace norvadb
