// SI tables of the output networks. The NIT and SDT generation joins here;
// until then a pass generates nothing.
#include "tralun/cabecera.h"

namespace norva_modules {

bool tCabecera::generarTablasSi() { return true; }

}  // namespace norva_modules
