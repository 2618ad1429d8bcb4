// XEW: input frequency in MHz, no output frequency, attenuation, K, L, P,
// U or X, alarm bits 4 and 5 not published.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaXEW() {
  static const TablaModelo t{
      "XEW", "XEW", {42, 43, 44, 45, 52, 53},
      {{37, 0}, {38, 1}, {39, 2}, {41, 3}, {40, 6}},
      {30, 31, 32, 33, 34, 35, 36},
      {{13, mFrecuenciaA, "fin"}, {14, mSymbolRateA, "sratein"}, {15, mD, "prog"}, {16, mModoE, nullptr},
       {17, mE1, nullptr}, {18, mE2, nullptr}, {19, mG, nullptr}, {20, mF, nullptr}, {21, mH, nullptr},
       {22, mY, nullptr}, {23, mZ, nullptr}, {24, mAA, nullptr}, {25, mM, nullptr}, {26, mO, nullptr},
       {27, mN, nullptr}, {28, mV, nullptr}, {29, mW, nullptr}},
      48, 49, 50, 51, kAccCond};
  return t;
}

tXEW::tXEW(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaXEW()) {}

}  // namespace norva_modules
