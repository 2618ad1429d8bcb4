// The state machine of the descriptors: debounce of the condition, which
// change is reported, and when the trap program is due (plain traps sent a
// number of times, informs repeated within the retry window).
#pragma once
#include <ctime>

#include "trapcast/traps.h"

namespace norva {

// One step of every active descriptor at time `ahora` of the sender's own
// clock (tTraps::reloj) (actualizaEstadoTraps).
void actualizaEstadoTraps(tTraps& t, time_t ahora);

}  // namespace norva
