// Factories of the Rvz620 receiver family.
//
// Each model class of the family is registered under its one type code as it
// is built in. A type code of the family without a model class gets no
// factory, so a module of that code gets no object.
#pragma once
#include <vector>

#include "tralun/fabricas.h"

namespace norva_modules {

// One model of the family: its code and its module type code.
struct tModeloRvz620 {
  const char* modelo;
  int codigo;
};

// The models of the family, in registration order.
const std::vector<tModeloRvz620>& modelosRvz620();

// Adds the family's factories to `lista`, in registration order.
void registraFabricasRvz620(tListaFactorias& lista);

}  // namespace norva_modules
