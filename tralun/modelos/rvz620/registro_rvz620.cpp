#include "tralun/modelos/rvz620/registro_rvz620.h"

namespace norva_modules {

const std::vector<tModeloRvz620>& modelosRvz620() {
  static const std::vector<tModeloRvz620> m = {
      {"XEV", 3},  {"XIR", 27}, {"XOT", 2},  {"XEY", 5},  {"XEW", 6},  {"WYR", 4},  {"QAC", 15},
      {"QAE", 16}, {"QAG", 7},  {"KAB", 25}, {"KUZ", 23}, {"KAF", 26}, {"KAJ", 24}, {"KUV", 31},
  };
  return m;
}

void registraFamiliaRvz620(tListaFabricas& lista) {
  // One tFabricaModelo<model class> per entry of modelosRvz620(), in its
  // order, as the model classes are built in; none is built in yet, so the
  // family's type codes get no object.
  (void)lista;
}

}  // namespace norva_modules
