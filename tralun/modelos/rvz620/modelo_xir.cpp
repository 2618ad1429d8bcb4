// XIR: the numbers of XEV, without the pay-per-view orders.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaXIR() {
  static const TablaModelo t = desplazada(tablaXEV(), "XIR", 0, kAccCond | kAccCondXml);
  return t;
}

tXIR::tXIR(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaXIR()) {}

}  // namespace norva_modules
