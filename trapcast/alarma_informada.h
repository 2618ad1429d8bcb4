// Which outage of its kind an alarm descriptor's state follows.
//
// The alarm controller writes one alarma row per outage: a new idAlarma each
// time an alarm of a kind begins, timeRecover set when it ends. Two outages
// of a kind may carry the same value, so they are told apart by their row:
// the descriptor keeps the id of the open row its error follows
// (tDescriptorTrap::filaAlarma, saved with its state across a restart).
// When the kind's newest row is another one while the kept row's error
// stands reported, that outage ended unseen (between two reads, or while the
// sender was down) and the next one began: the pass stands for the closed
// read of the reported row (no condition, the values it sent kept), so its
// OFF goes out first, with the debounce of any change; once that OFF is
// reported and its trap program started (a plain series may wait for the
// time between sends, or be restored due after a kill) the newer row is
// taken up and its ON follows.
// Only for the descriptors whose recovery is notified; heartbeat and svc
// rows are told apart by their own means (alarmas_traps.cpp).
#pragma once
#include <string>

#include "trapcast/traps.h"

namespace norva {

// The newest row of descriptor `d`'s kind is `id`, open or not: true when
// it is another outage than the one whose error stands reported, or whose
// reported recovery's trap has not started yet: its OFF is owed first. Otherwise an open row becomes the one the descriptor
// follows. A descriptor that does not know its row (a state saved without
// it) takes the open row it reads for the reported one.
bool otraAlarma(tDescriptorTrap& d, const std::string& id, bool abierta);

}  // namespace norva
