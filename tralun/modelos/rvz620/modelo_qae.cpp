// QAE: input frequency in kHz, no output frequency, attenuation, K, L, P, U
// or X, alarm bits 3, 4 and 5 not published, the plain CI answer.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

const rvz620::TablaModelo& rvz620::tablaQAE() {
  static const TablaModelo t{
      "QAE", "QAE", {42, 43, 44, 45, 52, 53},
      {{38, 0}, {39, 1}, {40, 2}, {41, 6}},
      {31, 32, 33, 34, 35, 36, 37},
      {{13, mFrecuenciaB, "fin"}, {14, mSelectorB1, nullptr}, {15, mFlagB2, nullptr}, {16, mD, "prog"},
       {17, mModoE, nullptr}, {18, mE1, nullptr}, {19, mE2, nullptr}, {20, mG, nullptr}, {21, mF, nullptr},
       {22, mH, nullptr}, {23, mY, nullptr}, {24, mZ, nullptr}, {25, mAA, nullptr}, {26, mM, nullptr},
       {27, mO, nullptr}, {28, mN, nullptr}, {29, mV, nullptr}, {30, mW, nullptr}},
      48, 49, 50, 51, kAccCond};
  return t;
}

tQAE::tQAE(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaQAE()) {}

}  // namespace norva_modules
