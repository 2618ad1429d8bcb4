// Selections of module variables and queued changes by address, used by
// the programs that read a module's variable or queue a change for it.
#pragma once
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"

namespace norvadb {

// The variableModulo rows of one address and alias:
// " WHERE dirTralun LIKE %Q " + " and alias LIKE %Q ", then "ORDER BY %q"
// when an order clause is given, then " limit 0,<limite>" when limite is not
// 0. `leido` is false when every attempt failed (the vector is then empty).
std::vector<tVariableModulo*>* selectDirtralunAlias(sqlite* db, const tSqlite2parent& dirTralun,
                                                    const tSqlite2parent& alias, const char* orden, int limite,
                                                    bool& leido);
std::vector<tVariableModulo*>* selectDirtralunAlias(sqlite* db, const tSqlite2parent& dirTralun,
                                                    const tSqlite2parent& alias, const char* orden = nullptr,
                                                    int limite = 0);

// Whether a change of variable `idTipo` for address `dir` is waiting
// (leidoControlTralun '0'): " WHERE dirTralun LIKE %Q and
// idTipoVariableModulo LIKE %Q and leidoControlTralun LIKE %Q ". `leido` is
// false when the queue could not be read, and the answer must not be taken.
bool hayCambioPendiente(sqlite* db, long dir, const std::string& idTipo, bool& leido);

// Queues a parameter change: a variableModuloModif row with id NULL, the
// type id, the address in decimal, the value and leidoControlTralun '0'.
// True when stored.
bool insertaCambioModulo(sqlite* db, const std::string& idTipo, long dir, const std::string& valor);

}  // namespace norvadb
