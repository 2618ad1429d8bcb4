// KAJ: KAF's configuration one lower, its identification two lower, no
// alarm bit 3, no conditional-access order, and its conditional rows under
// the code XEV.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaKAJ() {
  static const TablaModelo t = [] {
    TablaModelo k = desplazada(tablaKAF(), "KAJ", -1, 0);
    k.identificacion = {41, 42, 43, 44, 51, 52};
    k.alarmas = {{37, 0}, {38, 1}, {39, 2}, {40, 6}};
    k.codigoCondicional = "XEV";
    k.T = 47, k.Q = 48, k.R = 49, k.S = 50;
    return k;
  }();
  return t;
}

tKAJ::tKAJ(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaKAJ()) {}

}  // namespace norva_modules
