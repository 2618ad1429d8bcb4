/*
 * Builds the family's model list, which pairs each model code with its module type code and a
 * factory maker for its class. It then appends to the daemon's factory list the base class's
 * factory, which has no type code, followed by one factory per model in list order.
 */
#include "tralun/modelos/rvz620/registro_rvz620.h"

#include "tralun/modelos/rvz620/modelos_rvz620.h"

namespace norva_modules {

namespace {
template <class M>
tModuloCabeceraPlugInFactory* fabricaDe(std::vector<int> codigos, std::string modelo) {
  return new tFabricaModelo<M>(std::move(codigos), std::move(modelo));
}
}  // namespace

const std::vector<tModeloRvz620>& modelosRvz620() {
  static const std::vector<tModeloRvz620> m = {
      {"XEV", 3, fabricaDe<tXEV>},   {"XIR", 27, fabricaDe<tXIR>}, {"XOT", 2, fabricaDe<tXOT>},
      {"XEY", 5, fabricaDe<tXEY>},   {"XEW", 6, fabricaDe<tXEW>},  {"WYR", 4, fabricaDe<tWYR>},
      {"QAC", 15, fabricaDe<tQAC>},  {"QAE", 16, fabricaDe<tQAE>}, {"QAG", 7, fabricaDe<tQAG>},
      {"KAB", 25, fabricaDe<tKAB>},  {"KUZ", 23, fabricaDe<tKUZ>}, {"KAF", 26, fabricaDe<tKAF>},
      {"KAJ", 24, fabricaDe<tKAJ>},  {"KUV", 31, fabricaDe<tKUV>},
  };
  return m;
}

void registraFamiliaRvz620(tListaFabricas& lista) {
  // The family's base serves no type code of its own: it is never looked up.
  lista.emplace_back(fabricaDe<tRvz620>({}, "Rvz620"));
  // Each factory serves only the one type code of its entry; for example, XIR answers type 27
  // alone.
  for (const tModeloRvz620& m : modelosRvz620()) lista.emplace_back(m.fabrica({m.codigo}, m.modelo));
}

}  // namespace norva_modules
