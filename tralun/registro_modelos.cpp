#include "tralun/registro_modelos.h"

#include "tralun/modelos/morvel/registro_morvel.h"
#include "tralun/modelos/rvz620/registro_rvz620.h"
#include "tralun/modulos/job.h"
#include "tralun/modulos/kop.h"
#include "tralun/modulos/wud.h"

namespace norva_modules {

using tModuloCabeceraPlugInKOPFactory = tFabricaModelo<tKOP>;
using tModuloCabeceraPlugInWUDFactory = tFabricaModelo<tWUD>;
using tModuloCabeceraPlugInJOBFactory = tFabricaModelo<tJOB>;

tListaFabricas creaFabricasModelos() {
  tListaFabricas l;
  // Registration order: each family registers its own factories, the
  // direct-drive models follow. No two factories share a type code, so the
  // order decides nothing today (a code entered twice keeps the later one).
  registraFamiliaRvz620(l);
  registraFamiliaMorvel(l);
  l.emplace_back(new tModuloCabeceraPlugInKOPFactory({kop::kTipoModulo}, "KOP"));
  l.emplace_back(new tModuloCabeceraPlugInWUDFactory({wud::kTipoModulo}, "WUD"));
  l.emplace_back(new tModuloCabeceraPlugInJOBFactory({job::kTipoModulo}, "JOB"));
  return l;
}

}  // namespace norva_modules
