/*
 * Instantiates the shared row operations for the variableModuloConfTipo row type.
 */
#include "db/tVariableModuloConfTipo.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tVariableModuloConfTipo>;

}  // namespace norvadb
