// KAF: input frequency in 10 kHz units, no output frequency, attenuation,
// K, L, P, U or X.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaKAF() {
  static const TablaModelo t{
      "KAF", "KAF", {43, 44, 45, 46, 53, 54},
      {{38, 0}, {39, 1}, {40, 2}, {42, 3}, {41, 6}},
      {31, 32, 33, 34, 35, 36, 37},
      {{13, mFrecuenciaC, "fin"}, {14, mSymbolRateC, "sratein"}, {15, mModulacionC, nullptr},
       {16, mD, "prog"}, {20, mModoE, nullptr}, {21, mE1, nullptr}, {22, mE2, nullptr},
       {17, mG, nullptr}, {18, mF, nullptr}, {19, mH, nullptr}, {23, mY, nullptr}, {24, mZ, nullptr},
       {25, mAA, nullptr}, {28, mM, nullptr}, {27, mO, nullptr}, {26, mN, nullptr}, {29, mV, nullptr},
       {30, mW, nullptr}},
      49, 50, 51, 52, kAccCond};
  return t;
}

tKAF::tKAF(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaKAF()) {}

}  // namespace norva_modules
