/*
 * Fills the code-to-factory registry from the owning list and builds module objects through that
 * registry.
 */
#include "tralun/fabricas.h"

namespace norva_modules {

void registraFabricas(const tListaFabricas& lista, tRegistroFabricas& registro) {
  for (const auto& f : lista)
    for (int codigo : f->codigos()) registro[codigo] = f.get();
}

tModuloCabecera* creaModuloRegistrado(const tRegistroFabricas& registro, tPuertoTralun* puerto,
                                      unsigned int dirTralun, int codigo, int subModelo) {
  auto it = registro.find(codigo);
  // A null entry counts as an unknown code.
  if (it == registro.end() || it->second == nullptr) return nullptr;
  return it->second->creaModulo(puerto, dirTralun, codigo, subModelo);
}

}  // namespace norva_modules
