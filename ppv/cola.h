// The order queue of the module database as the pay-per-view service and the
// OSD sender use it: module variables read from variableModulo, changes
// queued in variableModuloModif (leidoControlTralun '0' pending, '1' taken
// by the main daemon, which deletes them once applied).
//
// Every read tells a failed select from an empty one (`leido`): an order
// writer that could not read the queue queues nothing, so that a database
// held by another program never makes it queue an order twice; the next
// pass tries again. An absent handle fails every operation at once.
#pragma once
#include <string>
#include <vector>

#include "db/sqlite2.h"

namespace norva {

// The `valor` texts of the module's variable rows WHERE dirTralun LIKE
// `dir` and alias LIKE `alias` (a missing value reads as null: `hay` false).
struct tValorVariable {
  bool hay = false;
  std::string texto;
};
std::vector<tValorVariable> valoresVariable(sqlite* db, bool& leido, long dir, const char* alias);

// The same selected by idTipoVariableModulo LIKE `tipo` over all modules:
// (address, value).
struct tVariableDeModulo {
  long dir = 0;
  tValorVariable valor;
};
std::vector<tVariableDeModulo> variablesPorTipo(sqlite* db, bool& leido, const char* tipo);

// Queued changes of (dir, variable) in state `estado` ("0" or "1").
std::vector<tValorVariable> cambiosEnCola(sqlite* db, bool& leido, long dir, const char* variable,
                                          const char* estado);

// Whether a change of (dir, variable) is pending or taken: any value when
// `valor` is null, else only one with that value. False with `leido` false
// when the queue could not be read.
bool hayCambioEnCola(sqlite* db, bool& leido, long dir, const char* variable, const std::string* valor);

// Inserts a pending change (id NULL); true when stored.
bool encolaCambio(sqlite* db, long dir, const char* variable, const std::string& valor);

}  // namespace norva
