/*
 * Maps a transmodulator's sub-model to its class and registers one factory for the family's type
 * code. claseTransmodulador walks kSubmodelosTransmodulador row by row and returns the class of
 * the first row that lists the sub-model. Any other sub-model gets the base class. The factory's
 * creaModulo switches on that class to build the object; for example, sub-model 13 gives QIN9 and
 * 5 gives base.
 */
#include "tralun/modelos/morvel/registro_morvel.h"

#include <initializer_list>

#include "tralun/modelos/morvel/morvel_modelos.h"

namespace norva_modules {

namespace {

struct tSubmodelos {
  tClaseTransmodulador clase;
  std::initializer_list<int> submodelos;
};

const tSubmodelos kSubmodelosTransmodulador[] = {
    {tClaseTransmodulador::KEL, {0}},
    {tClaseTransmodulador::ZUB, {1, 3}},
    {tClaseTransmodulador::QIN, {2}},
    {tClaseTransmodulador::ZUB9, {4, 8, 10, 12}},
    {tClaseTransmodulador::QIN9, {9, 13}},
    {tClaseTransmodulador::ZOX9, {14, 15, 18, 19}},
    {tClaseTransmodulador::WOL, {16}},
};

}  // namespace

tClaseTransmodulador claseTransmodulador(int subModelo) {
  for (const auto& fila : kSubmodelosTransmodulador)
    for (int s : fila.submodelos)
      if (s == subModelo) return fila.clase;
  return tClaseTransmodulador::base;
}

using tModuloCabeceraPlugInMorvelFactory =
    tFabricaTransmodulador<tMorvel, tKEL, tZUB, tQIN, tZUB9, tQIN9, tZOX9, tWOL>;

void registraFamiliaMorvel(tListaFabricas& lista) {
  lista.emplace_back(new tModuloCabeceraPlugInMorvelFactory({kTipoTransmodulador}, "Morvel"));
}

}  // namespace norva_modules
