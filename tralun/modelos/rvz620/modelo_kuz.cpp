// KUZ: KAB's configuration one lower, its identification and conditional
// rows two lower, no alarm bit 3 and no conditional-access order.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaKUZ() {
  static const TablaModelo t = [] {
    TablaModelo k = desplazada(tablaKAB(), "KUZ", -1, 0);
    k.identificacion = {50, 51, 52, 53, 60, 61};
    k.alarmas = {{44, 0}, {45, 1}, {46, 2}, {49, 4}, {48, 5}, {47, 6}};
    k.T = 56, k.Q = 57, k.R = 58, k.S = 59;
    return k;
  }();
  return t;
}

tKUZ::tKUZ(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaKUZ()) {}

}  // namespace norva_modules
