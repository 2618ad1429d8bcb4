// XEY: XEW's configuration and status one lower, its identification and
// conditional rows two lower, no alarm bit 3.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaXEY() {
  static const TablaModelo t = [] {
    TablaModelo k = desplazada(tablaXEW(), "XEY", -1, kAccCond);
    k.identificacion = {40, 41, 42, 43, 50, 51};
    k.alarmas = {{36, 0}, {37, 1}, {38, 2}, {39, 6}};
    k.T = 46, k.Q = 47, k.R = 48, k.S = 49;
    return k;
  }();
  return t;
}

tXEY::tXEY(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaXEY()) {}

}  // namespace norva_modules
