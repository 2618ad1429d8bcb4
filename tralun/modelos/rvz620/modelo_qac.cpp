// QAC: full configuration, input frequency in kHz with selector B1 and
// flag B2, no alarm bit 3, the plain CI answer.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaQAC() {
  static const TablaModelo t{
      "QAC", "QAC", {51, 52, 53, 54, 61, 62},
      {{45, 0}, {46, 1}, {47, 2}, {50, 4}, {49, 5}, {48, 6}},
      {38, 39, 40, 41, 42, 43, 44},
      {{13, mFrecuenciaB, "fin"}, {14, mSelectorB1, nullptr}, {15, mFlagB2, nullptr}, {16, mD, "prog"},
       {17, mModoE, nullptr}, {18, mE1, nullptr}, {19, mE2, nullptr}, {20, mG, nullptr}, {21, mF, nullptr},
       {22, mH, nullptr}, {26, mFrecuenciaI, "fout"}, {29, mNivelJ, "atte"}, {27, mK, nullptr},
       {28, mL, nullptr}, {30, mM, nullptr}, {33, mN, nullptr}, {32, mO, nullptr}, {34, mP, nullptr},
       {35, mU, nullptr}, {36, mV, nullptr}, {37, mW, nullptr}, {31, mX, nullptr}, {23, mY, nullptr},
       {24, mZ, nullptr}, {25, mAA, nullptr}},
      57, 58, 59, 60, kAccCond};
  return t;
}

tQAC::tQAC(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaQAC()) {}

}  // namespace norva_modules
