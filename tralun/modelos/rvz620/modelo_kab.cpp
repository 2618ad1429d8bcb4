// KAB: full configuration, input frequency in 10 kHz units.
#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

// The table is built once, on the first call, and every KAB object shares it. Its identification,
// status and conditional numbers feed the engine's variables. Each alarm pair is a variable number
// with its bit of the alarm byte, and each configuration row is a variable number, its field and
// an optional alias.
const rvz620::TablaModelo& rvz620::tablaKAB() {
  static const TablaModelo t{
      "KAB", "KAB", {52, 53, 54, 55, 62, 63},
      {{45, 0}, {46, 1}, {47, 2}, {49, 3}, {51, 4}, {50, 5}, {48, 6}},
      {38, 39, 40, 41, 42, 43, 44},
      {{13, mFrecuenciaC, "fin"}, {14, mSymbolRateC, "sratein"}, {15, mModulacionC, nullptr},
       {16, mD, "prog"}, {20, mModoE, nullptr}, {21, mE1, nullptr}, {22, mE2, nullptr},
       {17, mG, nullptr}, {18, mF, nullptr}, {19, mH, nullptr}, {26, mFrecuenciaI, "fout"},
       {33, mNivelJ, "atte"}, {30, mK, nullptr}, {31, mL, nullptr}, {32, mM, nullptr}, {27, mN, nullptr},
       {28, mO, nullptr}, {34, mP, nullptr}, {35, mU, nullptr}, {36, mV, nullptr}, {37, mW, nullptr},
       {29, mX, nullptr}, {23, mY, nullptr}, {24, mZ, nullptr}, {25, mAA, nullptr}},
      58, 59, 60, 61, kAccCond};
  return t;
}

// The engine keeps this table as tabla_ and uses it for all publishing and for parsing incoming
// values, so changing a number here changes the variable the module writes or accepts.
tKAB::tKAB(tPuertoTralun* puertoBus, int dir, int idTipo) : tMotorModeloRvz620(puertoBus, dir, idTipo, rvz620::tablaKAB()) {}

}  // namespace norva_modules
