/*
 * Instantiates the shared row operations for the variableModulo row type.
 */
#include "db/tVariableModulo.h"

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tVariableModulo>;

}  // namespace norvadb
