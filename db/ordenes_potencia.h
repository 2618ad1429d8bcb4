// Output-power orders (ordenCambiarPotSalida) as the RF level controller
// keeps them: an order stays in the table while it is carried out, so that
// a controller that dies half way takes it up again when it restarts, and
// leaves the table, by its row id, when it ends.
#pragma once
#include <string>

#include "db/sqlite2.h"

namespace norvadb {

// Deletes one order by its row id:
// DELETE FROM ordenCambiarPotSalida WHERE idOrdenCambiarPotSalida = %Q
bool borraOrdenPotencia(sqlite* db, const std::string& idOrden);

// Deletes every order of the module but the one kept:
// DELETE FROM ordenCambiarPotSalida WHERE idTralun = %Q and idOrdenCambiarPotSalida <> %Q
bool borraOtrasOrdenesPotencia(sqlite* db, const std::string& idTralun, const std::string& idGuardada);

}  // namespace norvadb
