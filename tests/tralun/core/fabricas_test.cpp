// Module factories and the registry of the daemon.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "modelo_configurable.h"
#include "tralun/fabricas.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modelos/morvel/registro_morvel.h"
#include "tralun/modelos/rvz620/registro_rvz620.h"
#include "tralun/modulos/job.h"
#include "tralun/modulos/kop.h"
#include "tralun/modulos/wud.h"
#include "tralun/registro_modelos.h"

using namespace norva_modules;

namespace {

// Asks the registry for a module at bus address 12 with the given code and sub-model; a code with
// no factory gives null, held as an empty pointer.
std::unique_ptr<tModuloCabecera> crea(const tRegistroFabricas& r, int codigo, int subModelo = 0) {
  tPuertoTralun puerto;
  return std::unique_ptr<tModuloCabecera>(creaModuloRegistrado(r, &puerto, 12, codigo, subModelo));
}

}  // namespace

TEST(RegistroModelos, EachCodeMakesItsClassAndOtherCodesNothing) {
  tListaFabricas lista = creaFabricasModelos();
  tRegistroFabricas registro;
  registraFabricas(lista, registro);

  auto kop = crea(registro, 8);
  ASSERT_NE(dynamic_cast<tKOP*>(kop.get()), nullptr);
  EXPECT_EQ(kop->getDirTralun(), 12);
  EXPECT_EQ(kop->getIdTipoModuloTralun(), 8);
  EXPECT_NE(dynamic_cast<tWUD*>(crea(registro, 29).get()), nullptr);
  auto job = crea(registro, 37, 5);  // the sub-model means nothing to these factories
  ASSERT_NE(dynamic_cast<tJOB*>(job.get()), nullptr);
  EXPECT_EQ(job->getIdTipoModuloTralun(), 37);

  // The receiver family's codes each make their model (tested with the
  // family), the transmodulator family's code its family object; codes of
  // no model nothing.
  EXPECT_NE(dynamic_cast<tMorvel*>(crea(registro, kTipoTransmodulador, 0).get()), nullptr);
  // The three single-module codes, the transmodulator code and each receiver model's code. Their
  // union must come to 18, and the registry checked at the end must hold exactly that many
  // entries.
  std::set<int> servidos = {8, kTipoTransmodulador, 29, 37};
  for (const tModeloRvz620& m : modelosRvz620()) servidos.insert(m.codigo);
  ASSERT_EQ(servidos.size(), 18u);
  // Sweeping -1 to 300 shows that every served code makes a module and every other code, negative
  // ones included, makes none.
  for (int codigo = -1; codigo <= 300; ++codigo) {
    if (servidos.count(codigo)) {
      EXPECT_NE(crea(registro, codigo), nullptr) << codigo;
      continue;
    }
    EXPECT_EQ(crea(registro, codigo), nullptr) << codigo;
  }
  EXPECT_EQ(registro.size(), servidos.size());
  EXPECT_EQ(lista[0]->modelo(), "Rvz620") << "the receiver family registers first";
}

namespace {

// Stand-ins for the classes of a family, to check which one a factory makes.
template <int N>
struct tClase : testsupport::tModeloConfigurable {
  using tModeloConfigurable::tModeloConfigurable;
  static constexpr int kClase = N;
};

template <int N>
int claseDe(tModuloCabecera* m) {
  if (m == nullptr) return -1;
  if (dynamic_cast<tClase<N>*>(m) != nullptr) return N;
  if constexpr (N > 0) return claseDe<N - 1>(m);
  return -2;
}

}  // namespace

// The transmodulator family: one code, the class by sub-model.
TEST(RegistroModelos, TransmodulatorClassBySubModel) {
  using tFabrica = tFabricaTransmodulador<tClase<7>, tClase<0>, tClase<1>, tClase<2>, tClase<3>, tClase<4>,
                                          tClase<5>, tClase<6>>;
  tListaFabricas lista;
  // tClase<7> comes first and stands for the family base, which the checks below expect for
  // sub-models that map to no class.
  lista.emplace_back(new tFabrica({kTipoTransmodulador}, ""));
  tRegistroFabricas registro;
  registraFabricas(lista, registro);
  // Sub-model -> 0 KEL, 1 ZUB, 2 QIN, 3 ZUB9, 4 QIN9, 5 ZOX9, 6 WOL, 7 family base.
  const int esperado[] = {0, 1, 2, 1, 3, 7, 7, 7, 3, 4, 3, 7, 3, 4, 5, 5, 6, 7, 5, 5, 7, 7};
  // The index is the sub-model: sub-model 3 expects 1, the same class as sub-model 1, so two
  // sub-models share one class.
  for (int sub = 0; sub < int(sizeof esperado / sizeof esperado[0]); ++sub) {
    auto m = crea(registro, kTipoTransmodulador, sub);
    EXPECT_EQ(claseDe<7>(m.get()), esperado[sub]) << "sub-model " << sub;
    EXPECT_EQ(m->getIdTipoModuloTralun(), kTipoTransmodulador);
  }
  // Sub-models outside the table, negative or large, fall back to the family base.
  EXPECT_EQ(claseDe<7>(crea(registro, kTipoTransmodulador, -1).get()), 7);
  EXPECT_EQ(claseDe<7>(crea(registro, kTipoTransmodulador, 0x10000).get()), 7);
}

TEST(RegistroModelos, ALaterFactoryForTheSameCodeWinsAndAFactoryWithoutCodesIsNeverUsed) {
  tListaFabricas lista;
  lista.emplace_back(new tFabricaModelo<tClase<1>>({}, "Rvz620"));
  lista.emplace_back(new tFabricaModelo<tClase<2>>({3, 4}, ""));
  lista.emplace_back(new tFabricaModelo<tClase<3>>({4}, ""));
  tRegistroFabricas registro;
  registraFabricas(lista, registro);
  // Only codes 3 and 4 are registered: the first factory has no codes, and code 4, claimed by both
  // later factories, counts once.
  EXPECT_EQ(registro.size(), 2u);
  EXPECT_EQ(claseDe<3>(crea(registro, 3).get()), 2);
  // Code 4 goes to tClase<3> because its factory registered later and replaced the entry from
  // tClase<2>.
  EXPECT_EQ(claseDe<3>(crea(registro, 4).get()), 3);
  EXPECT_EQ(lista[0]->modelo(), "Rvz620");
  EXPECT_TRUE(lista[0]->codigos().empty());
}
