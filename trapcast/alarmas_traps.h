// Alarms and unit status to traps (GetTraps): for every active descriptor
// the newest alarma row of its tipo gives the condition of this pass and
// the values its command line carries. Open heartbeat and svc rows are
// closed here (their timeRecover set), which ends those alarms for the
// alarm controller. A descriptor whose report is not known is decided by
// the first read of its row that goes through (informe_incierto.h).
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

}  // namespace norva
