// The model factories of the daemon, in registration order. Each module
// family registers its factories from its own folder
// (tralun/modelos/<family>/registro_<family>.h), called from
// registro_modelos.cpp, so a new family adds one line there; the headend
// core takes whatever the table holds.
#pragma once
#include "tralun/fabricas.h"

namespace norva_modules {

// A new list with one factory per model, in registration order.
tListaFabricas creaFabricasModelos();

}  // namespace norva_modules
