#include "tralun/fabricas.h"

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

void registraFactorias(const tListaFactorias& lista, tRegistroFactorias& registro) {
  for (const auto& f : lista)
    for (int codigo : f->codigos()) registro[codigo] = f.get();
}

tModuloCabecera* creaModuloRegistrado(const tRegistroFactorias& registro, tPuertoTralun* puerto,
                                      unsigned int dirTralun, int codigo, int subModelo) {
  auto it = registro.find(codigo);
  if (it == registro.end() || it->second == nullptr) return nullptr;
  return it->second->creaModulo(puerto, dirTralun, codigo, subModelo);
}

}  // namespace norva_modules
