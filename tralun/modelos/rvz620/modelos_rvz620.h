// The fourteen model classes of the Rvz620 family. Each is the model engine
// (modelo_rvz620.h) with its own variable table, defined in its source file
// (modelo_<code>.cpp); the classes add no data and no operation.
#pragma once
#include "tralun/modelos/rvz620/modelo_rvz620.h"

namespace norva_modules {

// Input frequency in 10 kHz units, full configuration (KAB, KUV, KUZ) or
// without output frequency and attenuation (KAF, KAJ).
class tKAB : public tMotorModeloRvz620 { public: tKAB(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tKUV : public tMotorModeloRvz620 { public: tKUV(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tKUZ : public tMotorModeloRvz620 { public: tKUZ(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tKAF : public tMotorModeloRvz620 { public: tKAF(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tKAJ : public tMotorModeloRvz620 { public: tKAJ(tPuertoTralun* puerto, int dirTralun, int idTipo); };
// Input frequency in MHz, with output frequency and attenuation (XEV, XIR,
// XOT) or without (XEW, XEY).
class tXEV : public tMotorModeloRvz620 { public: tXEV(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tXIR : public tMotorModeloRvz620 { public: tXIR(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tXOT : public tMotorModeloRvz620 { public: tXOT(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tXEW : public tMotorModeloRvz620 { public: tXEW(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tXEY : public tMotorModeloRvz620 { public: tXEY(tPuertoTralun* puerto, int dirTralun, int idTipo); };
// Input frequency in kHz, with output frequency and attenuation (QAC, WYR)
// or without (QAE, QAG).
class tQAC : public tMotorModeloRvz620 { public: tQAC(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tWYR : public tMotorModeloRvz620 { public: tWYR(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tQAE : public tMotorModeloRvz620 { public: tQAE(tPuertoTralun* puerto, int dirTralun, int idTipo); };
class tQAG : public tMotorModeloRvz620 { public: tQAG(tPuertoTralun* puerto, int dirTralun, int idTipo); };

// The tables, for the registration and the tests.
namespace rvz620 {
const TablaModelo& tablaKAB();
const TablaModelo& tablaKUV();
const TablaModelo& tablaKUZ();
const TablaModelo& tablaKAF();
const TablaModelo& tablaKAJ();
const TablaModelo& tablaXEV();
const TablaModelo& tablaXIR();
const TablaModelo& tablaXOT();
const TablaModelo& tablaXEW();
const TablaModelo& tablaXEY();
const TablaModelo& tablaQAC();
const TablaModelo& tablaWYR();
const TablaModelo& tablaQAE();
const TablaModelo& tablaQAG();
}  // namespace rvz620

}  // namespace norva_modules
