// An alarm whose report this run does not know: what the manager may still
// hold as on.
//
// "Nothing reported" is where a descriptor starts after every reset: a
// re-read of the settings resets the active descriptors (so that an open
// alarm is notified again), and a run that does not take up the earlier
// run's saved state starts from it. From "nothing reported" an alarm that
// ended before it is read again sends nothing, and the manager would keep
// its ON for good. So the descriptors whose alarm may stand reported as on
// are marked (kInformeIncierto) rather than taken for never reported:
// - at the reset of a re-read, each one whose error was reported;
// - when the saved state is not taken up (a re-read asked, or another
//   manager or community, since it was written), each one that state shows
//   with its error reported, with a report still owed (the OFF owed after
//   such a mark is one) or marked itself; every one when there is no state to
//   read although an earlier run of this boot sent (its start marker is
//   there), or the text is not a state (cut short, replaced by another).
// The mark is decided by the first read of the alarm's newest alarma row
// that goes through; until then nothing is sent for it, and the mark is
// saved with the descriptor, so it outlives kills while the table cannot
// be read:
// - the row is open: the alarm is notified as after any reset (its ON);
//   unless its ON is known reported for an earlier row of its kind (the
//   row its descriptor follows, alarma_informada.h): that outage ended
//   since, and its OFF goes out before the open row's ON;
// - the row is closed: the alarm was on since the reports were last known
//   and may stand reported, so it counts as an error not yet reported that
//   has ended, and its OFF is sent (one the manager may have had already:
//   an OFF twice is the side taken, never an ON kept for good);
// - there is no row: the alarm was never on, nothing is sent; unless its ON
//   is known to have been reported (the reset of a re-read, or the state
//   showing it reported or its OFF owed: kEncendidoInformado): its rows were
//   purged since (a day after they recovered, or all at once by a step of
//   the clock) or deleted with its kind disabled, and its OFF is sent.
// Only descriptors whose recovery is notified are marked: not heartbeat and
// svc, the module details or the start notifications.
#pragma once
#include <ctime>
#include <string>

#include "trapcast/traps.h"

namespace norva {

// Whether descriptor `indice` notifies an alarm and its recovery.
bool alarmaConRecuperacion(int indice);

// At a reset of descriptor `indice`: marks it when its error stands reported.
void marcaSiInformado(tTraps& t, int indice);

// The earlier run's state `texto` ("" when there is none) was not taken up,
// with the start marker of this boot there: marks what it may have left at
// the manager as on. `ahora` is the wall clock now.
void marcaEstadoNoTomado(tTraps& t, const std::string& texto, time_t ahora);

// The newest alarma row of descriptor `indice` was read: `hayFila` when
// there is one, `abierta` when it is open, `fila` its id. Decides the mark,
// if any.
void decideInformeIncierto(tTraps& t, int indice, bool hayFila, bool abierta, const std::string& fila);

}  // namespace norva
