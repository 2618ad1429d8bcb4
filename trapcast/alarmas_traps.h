// Alarms and unit status to traps (GetTraps): for every active descriptor
// the newest alarma row of its tipo gives the condition of this pass and
// the values its command line carries. Open heartbeat and svc rows are
// closed (their timeRecover set), which ends those alarms for the alarm
// controller: GetTraps marks them, and cierraFilasNotificadas closes them
// once the pass has saved the notification they give, so that a kill in
// between never leaves a row closed whose notification no run will send.
// A descriptor whose report is not known is decided by the first read of
// its row that goes through (informe_incierto.h). The outages of a kind are
// told apart by their row: a reported ON whose row is no longer the newest
// gets its OFF before the newer row's ON (alarma_informada.h).
#pragma once
#include <ctime>

#include "db/sqlite2.h"
#include "trapcast/traps.h"

namespace norva {

struct tBasesTrap {
  sqlite* configuracion = nullptr;
  sqlite* status = nullptr;
  sqlite* modulos = nullptr;
};

// `ahora` is the wall-clock time written into the rows it closes; the
// module details' pause between sends runs on the sender's own clock.
void GetTraps(tTraps& t, const tBasesTrap& bases, time_t ahora);

// Closes the rows GetTraps marked, each matched by its idAlarma and kind
// together with the creation time and texts it was read with. A close that
// matches no row writes nothing and ends: the row is gone, or its id holds
// another row now (another kind's, or a new row of its kind, which the next
// pass reads open and notifies on its own). The row read, its creation
// time or a text written again meanwhile (the controller brings the time
// down to its ERROR SMS's), reads as another row and is notified once more.
// One whose write failed (logged: a held
// database past the attempts, a refused write) is kept and tried again
// after the next pass, even when that pass no longer reads the row (a newer
// row of its kind raised meanwhile). With `soloEnviadas` only the rows of a
// kind with nothing left to send are closed (its trap program started, or
// no notification due); the others wait for a later pass: the pass's state
// was not saved, so only a started trap program keeps the notification.
void cierraFilasNotificadas(tTraps& t, sqlite* status, bool soloEnviadas = false);

}  // namespace norva
