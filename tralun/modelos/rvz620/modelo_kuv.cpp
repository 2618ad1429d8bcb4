// KUV: the numbers of KAB.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaKUV() {
  // Offset 0 keeps every KAB number; only the name differs, and the orders are set to kAccCond.
  static const TablaModelo t = desplazada(tablaKAB(), "KUV", 0, kAccCond);
  return t;
}

tKUV::tKUV(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaKUV()) {}

}  // namespace norva_modules
