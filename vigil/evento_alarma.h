// An open HARD alarm as the controller keeps it in memory, and its row of
// table alarma (status database).
//
// The first save looks at the newest row of the same kind (the one inserted
// last, db/tAlarma.h ultimaPorTipo, whatever the times read): an open one
// (timeRecover 0) is continued by its idAlarma, so an alarm left open by an
// earlier run of the daemon is taken up again, and keeps the row's
// timeCreacion (when the outage began, whichever run saw it first);
// otherwise a new row is inserted. Later saves update the columns that changed since the last
// save. A save that did not
// reach the database (failed select or insert) leaves the row without
// idAlarma, and the next save or SNMP refresh starts the first save again.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "db/tAlarma.h"
#include "vigil/esperas.h"

namespace norva {

class tEventoAlarma {
 public:
  // Created now (sys::now()), open, not notified.
  tEventoAlarma(const char* tipo, const char* valor, const char* valorSNMP);

  // The first recovery sets timeRecover (now), valorRecover and valorSNMP;
  // a later one changes nothing.
  void recupera(const char* texto, const char* textoSNMP);

  // Writes the alarm into its row; 1 when stored, 0 when not. A row is
  // written by its idAlarma and its kind: when no such row is left (deleted,
  // or the file replaced), a recovery writes nothing (1), and an open
  // alarm stores its row again as a first save does, unless `reponer` is
  // false (1, nothing written: its service was switched off, which deletes
  // its open rows). With `soloFilaAbierta` (a kind whose rows only this
  // program closes) an open alarm writes its row only while that row is
  // still open: one found closed (the file put back from an older copy,
  // whose row of that id is an earlier outage's, recovered) is not its own,
  // and it stores its row again as for a row gone.
  int guarda(sqlite* db, bool reponer = true, bool soloFilaAbierta = false);
  // Brings the stored row's valorSNMP up to date (the first save when the
  // alarm has no stored row yet); 1 when stored or nothing to store; a row
  // that is gone or closed as guarda.
  int actualizaValorSNMP(sqlite* db, bool reponer = true, bool soloFilaAbierta = false);

  // Takes up the open row of the kind that an earlier run left, to close it:
  // its timeCreacion becomes the alarm's, and saves write only the recovery
  // (timeRecover, valorRecover, valorSNMP, flapping). 1 when
  // the newest row of the kind is open, 0 when it is recovered or there is
  // none, -1 when the table could not be read.
  int tomaFilaAbierta(sqlite* db);

  // True when the alarm has a stored row (its idAlarma is known).
  bool guardada() const;
  // The last save failed at its read of the table (the first save's select).
  bool lecturaFallida() const { return lecturaFallida_; }
  // The stored row's idAlarma ("" without one).
  std::string idFila() const;
  // When the first save continued an open row, that row's timeCreacion (the
  // start of the outage, kept); 0 otherwise.
  time_t creacionFilaContinuada() const { return creacionFilaContinuada_; }
  // An ERROR SMS of the alarm went in at `hora` before its row was stored:
  // the row, inserted or continued, is dated no later than that, so that a
  // later run finds the ERROR among the orders queued since the row's time
  // (the system clock may have been set back since the alarm was created).
  void errorAntesDeLaFila(time_t hora);

  // Tells this alarm from every other of the run (the ERROR SMS it holds
  // names it).
  const uint64_t serie;

  std::string tipo;
  // Its notification state (vigil/esperas.h): its notifications; the state
  // of its ERROR and RECOVER SMS (a RECOVER to be decided by the orders
  // marks the closing of a row an earlier run left open, not an alarm of
  // this run); its waits: its first save, or its store as a recovery,
  // behind an earlier recovery of its kind; its ERROR SMS behind its row;
  // its SMS behind the orders of its outage.
  tEsperas esperas;
  std::string valor;
  std::string valorSNMP;
  time_t timeRecover = 0;
  time_t timeCreacion;
  bool flapping = false;
  std::string valorRecover;

 private:
  // Attaches the row to save into; false when the select failed (nothing
  // is written then, so an open row is never doubled by a save that could
  // not see it).
  bool preparaPrimeraGuarda(sqlite* db, bool& insertar);
  void asignaColumnas();
  // The update of the stored row, and what follows when it is gone.
  int actualiza(sqlite* db, bool reponer, bool soloFilaAbierta);

  std::unique_ptr<norvadb::tAlarma> fila_;
  time_t creacionFilaContinuada_ = 0;
  time_t horaError_ = 0;  // errorAntesDeLaFila; 0: none
  bool soloRecuperacion_ = false;  // a row taken up by tomaFilaAbierta
  bool lecturaFallida_ = false;
};

}  // namespace norva
