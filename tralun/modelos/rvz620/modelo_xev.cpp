// XEV: input frequency in MHz, output frequency and attenuation, both CI
// answer forms and the pay-per-view orders.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

// Built once, on the first call. The alarm pairs run in table order, not bit order: bit 3 is
// variable 48, bit 4 is 50, bit 5 is 49 and bit 6 is 47. XIR and XOT derive their tables from this
// one through desplazada, with fewer access flags, so a number changed here moves with them unless
// they overwrite it.
const rvz620::TablaModelo& rvz620::tablaXEV() {
  static const TablaModelo t{
      "XEV", "XEV", {51, 52, 53, 54, 61, 62},
      {{44, 0}, {45, 1}, {46, 2}, {48, 3}, {50, 4}, {49, 5}, {47, 6}},
      {37, 38, 39, 40, 41, 42, 43},
      {{13, mFrecuenciaA, "fin"}, {14, mSymbolRateA, "sratein"}, {15, mD, "prog"}, {16, mModoE, nullptr},
       {17, mE1, nullptr}, {18, mE2, nullptr}, {19, mG, nullptr}, {20, mF, nullptr}, {21, mH, nullptr},
       {25, mFrecuenciaI, "fout"}, {28, mNivelJ, "atte"}, {26, mK, nullptr}, {27, mL, nullptr},
       {29, mM, nullptr}, {32, mN, nullptr}, {31, mO, nullptr}, {33, mP, nullptr}, {34, mU, nullptr},
       {35, mV, nullptr}, {36, mW, nullptr}, {30, mX, nullptr}, {22, mY, nullptr}, {23, mZ, nullptr},
       {24, mAA, nullptr}},
      57, 58, 59, 60, kAccCond | kAccCondXml | kOrdenesPPV};
  return t;
}

tXEV::tXEV(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaXEV()) {}

}  // namespace norva_modules
