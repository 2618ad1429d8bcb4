// XOT: XEV's configuration and status one lower, its conditional rows and
// last two identification rows the same, no alarm bit 3, the plain CI answer
// only.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaXOT() {
  static const TablaModelo t = [] {
    TablaModelo k = desplazada(tablaXEV(), "XOT", -1, kAccCond);
    k.identificacion = {49, 50, 51, 52, 61, 62};
    k.alarmas = {{43, 0}, {44, 1}, {45, 2}, {48, 4}, {47, 5}, {46, 6}};
    k.T = 57, k.Q = 58, k.R = 59, k.S = 60;
    return k;
  }();
  return t;
}

tXOT::tXOT(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaXOT()) {}

}  // namespace norva_modules
