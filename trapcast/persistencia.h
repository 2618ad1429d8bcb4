// What was sent, kept across a restart of the daemon in the same boot.
//
// A daemon killed and started again would otherwise begin with every
// descriptor at "nothing reported" and notify every open alarm once more.
// After each step of the state machine and after collecting the trap
// programs, the state of every descriptor, the previous module bitmaps, the
// detail rotation, the alarma row each descriptor's state follows and the
// temperature its alarm sent (alarma_informada.h; rows not known after a
// state written without them), the services text of the svc command line
// (a restored svc notification whose row is no longer the newest goes out
// with its own row's services) and the manager and community in force are
// written to
// "/tmp/.trap_estado" (emptied at boot
// like "/tmp/.trap_enviado"), only when they changed, and once more right
// after the trap programs start. A trap counts as sent only once its
// program has started (a killed daemon leaves it running): one that is due
// is saved as not sent, so a kill loses none, and a kill between the start
// and that save repeats it. An inform still running counts as failed and
// is repeated. The next run applies the state once, when its first
// configuration read that goes through (a read that fails, the database
// held or the table gone, decides nothing and leaves the file as it is)
// applied a trap list, found SNMP_actualizado not set
// and the manager and community that the saved traps went to: an unchanged
// alarm is not notified again, and a series cut short goes on where it
// stood. Otherwise that read resets the descriptors as every re-read does,
// and open alarms are notified again (to a new manager, after a change
// asked while the daemon was down); an alarm the state shows reported as on,
// or any alarm when the state cannot be read, is marked as one whose report
// is not known, and notified OFF should it have ended (informe_incierto.h;
// the mark is saved with its descriptor's flags). A state that does not name its manager
// and community (written before it did) counts as sent elsewhere: a repeat
// rather than a loss. Any later re-read resets the descriptors as usual.
// The start notification is queued once per boot (its marker), so one that
// a state not applied holds queued and unsent is queued again.
// While the write putting SNMP_actualizado back to "0" is refused, the state
// also names the settings that the asked re-read applied: a run started
// later applies it only when its first read finds those same settings,
// whether the flag still reads "1" or was put back since, and does not take
// the destination out of it for the flag it finds set.
// A re-read asked by SNMP_actualizado takes the manager and community out of
// the file before the flag is put back to "0", and nothing is saved until
// that re-read went through, so after a kill in between the next run does
// not apply the state and notifies open alarms again, as the re-read would
// have.
#pragma once
#include <ctime>
#include <string>

#include "trapcast/traps.h"

namespace norva {

constexpr const char* kFicheroEstado = "/tmp/.trap_estado";

// The text of the state: a trap that is due counts as not sent (a plain
// trap with that send counted back into its series, an inform with its
// launch as failed, so the restored state machine starts it again without
// a send more or less; a module detail with the rotation that picked it);
// a running plain trap as sent, a running inform as failed.
std::string serializaEnviado(const tTraps& t);

// Applies a serialised state to the active descriptors, its times (wall
// clock) brought within 0 .. `ahora` (the wall clock now) and then onto the
// sender's own clock (tTraps::reloj); the text holds them as wall-clock
// times, turned from that clock when saved; a state saved armed keeps the
// threshold passed (`t.conf.umbral`) whatever the clock did since; false
// (nothing changed) when the text is not one.
bool restauraEnviado(tTraps& t, const std::string& texto, time_t ahora);

// True when `texto` names the manager and community `t` holds now as the
// ones its traps went to; false when it names others or none.
bool mismoDestino(const tTraps& t, const std::string& texto);

// True when the state names, beside its destination, the settings
// (tTraps::ajustesEnVigor) that an asked re-read applied while the reset of
// SNMP_actualizado was refused; they go to `ajustes`. olvidaEnviado takes
// them out with the destination.
bool ajustesConReseteoRechazado(const std::string& texto, std::string& ajustes);

// The start notification (kColdStart or kWarmStart) that the state holds
// queued and not yet sent; -1 when none (or the text is not a state).
int arranqueEnCola(const std::string& texto);

// The heartbeat and svc notifications that the state holds due and not yet
// sent are queued again on `t` (when active there): their rows were closed
// once that was saved, so a run that does not take up the state (a re-read
// asked, another manager or community) must still send them. One whose row
// the state names stands for that row (a newer row of its kind is
// notified apart, after it), an svc one with the services saved with it.
// Nothing for a text that is not a state.
void reencolaNotificacionesDebidas(tTraps& t, const std::string& texto);

// Reads the file at start: "" when absent, or when it is not a regular file
// of this program's own user.
std::string leeEnviado();

// Writes the state when it differs from `ultimo` (which then holds it);
// true when the file holds it: written now, or unchanged since the last
// write that went through. False when the write failed: the file written
// before is removed then (a file or a link; something else at the name
// stays), as it no longer holds what was sent, and `ultimo` is cleared.
bool guardaEnviado(const tTraps& t, std::string& ultimo);

// Takes the manager and community out of the saved state (removes it when
// it cannot be written so): a re-read of the settings was asked, and a run
// started before it went through must not take what was sent for reported;
// a start notification left queued there is still found.
void olvidaEnviado();

}  // namespace norva
