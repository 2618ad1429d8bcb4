// The start notification, once per boot: "/tmp/.trap_enviado" marks that
// it was queued in this boot ("/tmp" is emptied at boot); the web's marker
// "/etc/reinicio_web" turns the cold start into a warm start.
#pragma once
#include "trapcast/traps.h"

namespace norva {

// Queues ColdStart or WarmStart unless the marker exists as a regular file
// of this program's own user, then writes it. True when the marker was
// there: an earlier run of this boot may have sent traps.
bool encolaArranque(tTraps& t);

// Queues the start notification of descriptor `indice` (kColdStart or
// kWarmStart) again, without the files: one that an earlier run of this boot
// queued (the marker is there) and never sent.
void reencolaArranque(tTraps& t, int indice);

}  // namespace norva
