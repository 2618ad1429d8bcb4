// What was sent, kept across a restart of the daemon in the same boot.
//
// A daemon killed and started again would otherwise begin with every
// descriptor at "nothing reported" and notify every open alarm once more.
// After each step of the state machine (with the traps about to start
// counted as sent, so that a kill between the fork and the next save never
// sends one twice) and after collecting the trap programs, the state of
// every descriptor, the previous module bitmaps and the detail rotation are
// written to "/tmp/.trap_estado" (emptied at boot like "/tmp/.trap_enviado"),
// only when they changed. The next run applies them once, right after its
// first reading of the trap list: an unchanged alarm is not notified again,
// and a series cut short goes on where it stood.
#pragma once
#include <ctime>
#include <string>

#include "trapcast/traps.h"

namespace norva {

constexpr const char* kFicheroEstado = "/tmp/.trap_estado";

// The text of the state at `ahora`; a trap that is due or running counts as
// started (plain traps as sent; informs as failed, so they are repeated).
std::string serializaEnviado(const tTraps& t, time_t ahora);

// Applies a serialised state to the active descriptors; false (nothing
// changed) when the text is not one.
bool restauraEnviado(tTraps& t, const std::string& texto);

// Reads the file at start: "" when absent, or when it is not a regular file
// of this program's own user.
std::string leeEnviado();

// Writes the state when it differs from `ultimo` (which then holds it).
void guardaEnviado(const tTraps& t, time_t ahora, std::string& ultimo);

}  // namespace norva
