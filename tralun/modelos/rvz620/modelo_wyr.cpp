// WYR: QAC with every number one lower.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaWYR() {
  static const TablaModelo t = desplazada(tablaQAC(), "WYR", -1, kAccCond);
  return t;
}

tWYR::tWYR(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaWYR()) {}

}  // namespace norva_modules
