// QAG: QAE with every number one lower and no conditional-access order.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaQAG() {
  static const TablaModelo t = desplazada(tablaQAE(), "QAG", -1, 0);
  return t;
}

tQAG::tQAG(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaQAG()) {}

}  // namespace norva_modules
