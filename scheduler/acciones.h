// What a due schedule does (by its action type idTipo) and when it is deleted.
//
// Start (procesaSchedule): 0 queues the configuration type's settings as
// parameter changes of the module (variableModuloModif); 1 writes them as
// OSD message settings "<module>/<value>" into configuracion (not for a module
// in pay-per-view use); 2 queues a firmware order (ordenActfirmware); 3
// switches the active playlist; 4 reboots the unit ("reboot"); 5 replaces
// the output services (ServiciosSalida) by those of the configuration type,
// in one transaction, and queues a CHANNEL_MAPPING change. Types 0, 2 and 5
// need the configuration type to be made for the module's type.
// End (procesaScheduleFin): type 1 sets the module's msj_osd to "<module>/0",
// type 3 switches its playlist off; the other types have no end action.
// Deletion (borrarSchedule): a one-shot schedule goes after its end, or after
// its start when it has no end, with a configuration type of kind 2.
// Every action returns false when a step failed; failures are logged.
#pragma once
#include "db/sqlite2.h"
#include "db/tSchedule.h"

namespace norva {

struct tBasesDatos {
  sqlite* modulos = nullptr;        // --tralunDB
  sqlite* configuracion = nullptr;  // --webDB
};

bool procesaSchedule(const tBasesDatos& db, const norvadb::tSchedule& fila);
bool procesaScheduleFin(const tBasesDatos& db, const norvadb::tSchedule& fila);
bool borrarSchedule(const tBasesDatos& db, const norvadb::tSchedule& fila, bool finProcesado);

// True when the configuracion row ppv_d+ of module `idTralun` names a
// pay-per-view identifier other than "0".
bool moduloEnUsoPpv(sqlite* configuracion, long idTralun);

}  // namespace norva
