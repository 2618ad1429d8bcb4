// The model factories of the daemon, in registration order. Each model
// family adds its factories to this table (registro_modelos.cpp); the
// headend core takes whatever the table holds.
#pragma once
#include "tralun/fabricas.h"

namespace norva_modules {

// A new list with one factory per model, in registration order.
tListaFactorias creaFactoriasModelos();

}  // namespace norva_modules
