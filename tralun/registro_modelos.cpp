#include "tralun/registro_modelos.h"

#include "tralun/modelos/rvz620/fabricas_rvz620.h"
#include "tralun/modulos/job.h"
#include "tralun/modulos/kop.h"
#include "tralun/modulos/wud.h"

namespace norva_modules {

using tModuloCabeceraPlugInKOPFactory = tFabricaModelo<tKOP>;
using tModuloCabeceraPlugInWUDFactory = tFabricaModelo<tWUD>;
using tModuloCabeceraPlugInJOBFactory = tFabricaModelo<tJOB>;

tListaFactorias creaFactoriasModelos() {
  tListaFactorias l;
  // Registration order. The receiver family (Rvz620 and its models, type
  // codes 2 to 7, 15, 16, 23 to 27 and 31) and the transmodulator family
  // (type code 21, class by sub-model, see tFabricaTransmodulador) take
  // their places in this order when they are built in:
  //   Rvz620 (no code), XEV 3, XIR 27, XOT 2, XEY 5, XEW 6, WYR 4, QAC 15,
  //   QAE 16, QAG 7, Morvel 21, KOP 8, WUD 29, KAB 25, KUZ 23, KAF 26,
  //   KAJ 24, KUV 31, JOB 37.
  registraFabricasRvz620(l);
  l.emplace_back(new tModuloCabeceraPlugInKOPFactory({8}, "KOP"));
  l.emplace_back(new tModuloCabeceraPlugInWUDFactory({29}, "WUD"));
  l.emplace_back(new tModuloCabeceraPlugInJOBFactory({37}, "JOB"));
  return l;
}

}  // namespace norva_modules
