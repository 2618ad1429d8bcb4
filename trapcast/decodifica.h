// Texts of a module in alarm: its model name and the names of its alarm bits.
#pragma once
#include <string>

namespace norva {

// The names of the set bits of the alarm word (and, for the transmodulators
// of model index up to 14, of the second word after ":"), each followed by a
// blank; "no errors" when none, "errors not decoded" for a type without a
// name table.
std::string decodificaAlarmasModulo(long tipo, long modelo, unsigned long alarma, unsigned long alarma2);

// The model name of a module type code and model index; "not available"
// when unknown.
std::string nombreModelo(long tipo, long modelo);

}  // namespace norva
