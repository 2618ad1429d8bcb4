// An open HARD alarm as the controller keeps it in memory, and its row of
// table alarma (status database).
//
// The first save looks for the newest row of the same kind: an open one
// (timeRecover 0) is continued by its idAlarma, so an alarm left open by an
// earlier run of the daemon is taken up again; otherwise a new row is
// inserted. Later saves update the columns that changed since the last
// save. A save that did not
// reach the database (failed select or insert) leaves the row without
// idAlarma, and the next save or SNMP refresh starts the first save again.
#pragma once
#include <ctime>
#include <memory>
#include <string>

#include "db/tAlarma.h"

namespace norva {

class tEventoAlarma {
 public:
  // Created now (sys::now()), open, not notified.
  tEventoAlarma(const char* tipo, const char* valor, const char* valorSNMP);

  // The first recovery sets timeRecover (now), valorRecover and valorSNMP;
  // a later one changes nothing.
  void recupera(const char* texto, const char* textoSNMP);

  // Writes the alarm into its row; 1 when stored, 0 when not.
  int guarda(sqlite* db);
  // Brings the stored row's valorSNMP up to date (the first save when the
  // alarm has no stored row yet); 1 when stored or nothing to store.
  int actualizaValorSNMP(sqlite* db);

  // True when the alarm has a stored row (its idAlarma is known).
  bool guardada() const;
  // When the first save continued an open row, that row's timeCreacion as
  // it was stored (the save then replaces it); 0 otherwise.
  time_t creacionFilaContinuada() const { return creacionFilaContinuada_; }
  // When the first save continued an open row, the newest timeRecover of
  // the other rows of the same kind (0 when there is none): the earliest
  // moment this alarm can have begun, however many runs continued its row.
  time_t recuperacionAnterior() const { return recuperacionAnterior_; }

  std::string tipo;
  bool notificada = false;
  bool smsEnviado = false;
  bool smsPorEnviar = false;  // its error SMS waits for the row to be stored
  time_t ultimaNotificacion = 0;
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

  std::unique_ptr<norvadb::tAlarma> fila_;
  time_t creacionFilaContinuada_ = 0;
  time_t recuperacionAnterior_ = 0;
};

}  // namespace norva
