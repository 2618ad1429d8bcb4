// Output-power orders: a target level queued for a module in
// ordenCambiarPotSalida, carried out by stepping the module's attenuation
// variable ("atte"), one change at a time and at most one every 15 s, until
// the level is within half a dB of the target, the attenuation reaches its
// end, or eleven changes were made. paramStatus "atenuation_status" reads
// "1" while an order is carried out, "0" otherwise; beside it the row
// "atenuation_pasos_<address>" keeps the order's row id, its change count,
// its last difference and its target from the reading that takes the order
// (and is written again every few minutes while it names an order, so the
// purge of old status rows leaves it), so a restarted controller goes on
// counting toward the eleven changes of that same order, and tells it from
// a newer order queued while it was down.
//
// The two files share no transaction, so the writes go in the order a kill
// between them leaves on the safe side: a step's count is written before the
// step is queued (a kill between costs the order that change, never adds
// one), and a step waits while its count cannot be written. A failure that
// may pass (another program's lock, a write refused by a trigger or a full
// disk, an I/O error, a file that cannot be opened or written) is waited
// for: while it keeps the count from being read or written the order's
// steps wait and the readings go on, up to 600 s (monotonic clock) from
// the first failure of that wait (logged when it begins; an order ended or
// replaced leaves no wait to the next); past it the steps go on without the
// count and a count not read is taken as 0 (each logged once), and such an
// order may pass its eleven changes across a kill. A count row whose table or file cannot be read at all (missing,
// damaged, not a database) holds the steps two readings at most: at the
// third reading in a row without it the steps go on (logged once), and a
// count row that cannot be read is taken as 0 at the second reading without
// it (logged once). With no order waiting, a count row that could not be
// read is tried again once a minute at most, and at once when an order
// appears; so is, after two tries in a row refused for a cause other than a
// lock, the delete of an ended or replaced order's row, and the write of the
// count row with no order in progress.
//
// The order row stays in the table while it is carried out: a controller
// killed half way takes it up again when it restarts (the steps already
// queued are in the module). An ended order leaves the table by its row id
// first, while the count row still names it, and the row is cleared after
// (a row naming an order no longer in the table is cleared by the first
// reading of a restarted controller). A newer order for the same module
// replaces the one in progress, starting from 0 changes, and the older rows
// are deleted.
#pragma once
#include <string>

#include "db/sqlite2.h"
#include "sigwatch/contexto.h"

namespace norva {

void checkAttenuation(tSigwatch& sw, int dir, int nivel);

// Stores a named status value (time now): the rows of that name are
// updated when there are any (with `actualiza` set), else a row is inserted.
void grabaParamStatus(sqlite* statusDb, const std::string& nombre, const std::string& valor, int actualiza);

}  // namespace norva
