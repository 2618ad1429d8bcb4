// Output-power orders: a target level queued for a module in
// ordenCambiarPotSalida, carried out by stepping the module's attenuation
// variable ("atte"), one change at a time and at most one every 15 s, until
// the level is within half a dB of the target, the attenuation reaches its
// end, or eleven changes were made. paramStatus "atenuation_status" reads
// "1" while an order is carried out, "0" otherwise; beside it the row
// "atenuation_pasos_<address>" keeps the order's row id, its change count,
// its last difference and its target after every change queued (and again
// every few minutes while it waits, so the purge of old status rows leaves
// it), so a restarted controller goes on counting toward the eleven changes
// of that same order. The row is "" once the order ends or is replaced; a
// write that failed is tried again at the next reading.
//
// The order row stays in the table while it is carried out and leaves it,
// by its row id, when the order ends and its count row is cleared: a
// controller killed half way takes it up again when it restarts (the steps
// already queued are in the module), an ended order is never taken twice,
// and its row id is not given to another order while a count names it. A
// newer order for the same module replaces the one in progress, starting
// from 0 changes, and the older rows are deleted.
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
