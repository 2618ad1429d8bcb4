#include "tralun/modelos/rvz620/registro_rvz620.h"

namespace norva_modules {

void registraFamiliaRvz620(tListaFabricas& /*lista*/) {}

}  // namespace norva_modules
