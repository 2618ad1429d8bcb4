// The controller's SMS orders in table ordenSms: their text, their insert
// (held in order while it fails, an ERROR's row's time brought down with
// it), the last SMS time in configuracion, and the look-up of the orders an
// outage already has.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/intentos.h"
#include "db/tConfiguracion.h"
#include "db/tOrdenSms.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"
#include "vigil/controlador_alarmas.h"

namespace norva {

using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

std::string tControladorAlarmas::conPrefijo(const std::string& texto) const {
  return textoInicialSms_.empty() ? texto : textoInicialSms_ + " " + texto;
}

tControladorAlarmas::tAviso tControladorAlarmas::smsErrorEnCola(const std::string& nombre, time_t desde,
                                                                size_t retenidas, time_t* horaError) {
  // The orders this run holds come after every order in the table.
  const std::string errorSinPrefijo = "ERROR. " + nombre + ": ";
  const std::string recuperacionSinPrefijo = "RECOVER. " + nombre + ": ";
  for (size_t i = std::min(retenidas, esperas_.ordenes.size()); i-- > 0;) {
    const std::string& aviso = esperas_.ordenes[i].aviso;
    if (aviso.compare(0, errorSinPrefijo.size(), errorSinPrefijo) == 0) {
      if (horaError != nullptr) *horaError = sys::now();
      return tAviso::error;
    }
    if (aviso.compare(0, recuperacionSinPrefijo.size(), recuperacionSinPrefijo) == 0) return tAviso::sinError;
  }
  if (ordenes_.ilegible()) return tAviso::sinLectura;
  const std::string error = conPrefijo(errorSinPrefijo);
  const std::string recuperacion = conPrefijo(recuperacionSinPrefijo);
  const std::string desdeTexto = std::to_string(static_cast<long long>(desde));
  bool leido = false;
  // A RECOVER order counts whatever its time: one queued after the system
  // clock was set back reads older than the outage, yet it still comes
  // after that outage's ERROR.
  std::unique_ptr<std::vector<norvadb::tOrdenSms*>> filas(norvadb::tOrdenSms::selecciona(
      dbStatus_, leido,
      " WHERE ((timeCreacion >= %Q AND substr(texto, 1, length(%Q)) = %Q) OR substr(texto, 1, length(%Q)) = %Q)"
      " ORDER BY idOrdenSms DESC LIMIT 1",
      desdeTexto.c_str(), error.c_str(), error.c_str(), recuperacion.c_str(), recuperacion.c_str()));
  tAviso resultado = tAviso::ocupada;
  if (leido) {
    const norvadb::tOrdenSms* ultima = filas->empty() ? nullptr : filas->front();
    const std::string texto =
        ultima != nullptr && ultima->texto != nullptr ? ultima->texto->getString() : std::string();
    resultado = texto.compare(0, error.size(), error) == 0 ? tAviso::error : tAviso::sinError;
    if (resultado == tAviso::error && horaError != nullptr)
      *horaError = time_t(sys::cellNumber("smsErrorEnCola", "ordenSms.timeCreacion",
                                          ultima->timeCreacion != nullptr ? ultima->timeCreacion->texto : nullptr,
                                          -(int64_t(1) << 40), int64_t(1) << 40, int64_t(sys::now())));
  } else if (!ordenes_.anotaFallo(true)) {
    resultado = tAviso::sinLectura;
  }
  for (auto* f : *filas) delete f;
  return resultado;
}

bool tControladorAlarmas::enviaSMS(const std::string& texto, bool forzado) {
  tSmsPendiente sms;
  sms.telefono = numeroSms_;
  sms.aviso = texto;
  return encolaSms(sms, forzado);
}

bool tControladorAlarmas::encolaSms(tSmsPendiente sms, bool forzado) {
  if (!smsHabilitado_) return false;
  const time_t ahora = sys::now();
  if (!forzado && ahora - ultimoSms_ < kIntervaloMinimoSms) return false;
  if (numeroSms_.empty()) {
    sys::log(LOG_CRIT, "enviaSMS", "Imposible enviar alerta SMS. No se ha configurado numero de telefono movil");
    return false;
  }
  sms.telefono = numeroSms_;
  sms.texto = conPrefijo(sms.aviso);
  // Orders keep their order: behind one that waits, a new one waits too.
  if (esperas_.ordenes.empty() && insertaSms(sms)) return true;
  esperas_.ordenes.push_back(std::move(sms));
  return true;
}

tEventoAlarma* tControladorAlarmas::alarmaDeSerie(uint64_t serie) {
  if (serie == 0) return nullptr;
  for (auto& a : alarmasHard_)
    if (a.second->serie == serie) return a.second.get();
  for (auto& a : esperas_.recuperaciones)
    if (a->serie == serie) return a.get();
  return nullptr;
}

bool tControladorAlarmas::insertaSms(const tSmsPendiente& sms) {
  // Held for a later cycle, as a failed insert is, while the table did not
  // answer in this one.
  if (ordenes_.ilegible()) return false;
  const time_t ahora = sys::now();
  const auto inserta = [&] {
    norvadb::tOrdenSms orden;
    norvadb::asignaColumna(orden.telefono, orden.telefonoModificado, tSqlite2parent(sms.telefono.c_str()));
    norvadb::asignaColumna(orden.texto, orden.textoModificado, tSqlite2parent(sms.texto.c_str()));
    norvadb::asignaColumna(orden.timeCreacion, orden.timeCreacionModificado, tSqlite2int(long(ahora)));
    norvadb::asignaColumna(orden.timeModificacion, orden.timeModificacionModificado, tSqlite2int(long(ahora)));
    norvadb::asignaColumna(orden.estado, orden.estadoModificado, tSqlite2int(0));
    norvadb::asignaColumna(orden.numIntentosRealizados, orden.numIntentosRealizadosModificado, tSqlite2int(0));
    return orden.insert(dbStatus_);
  };
  // An ERROR that goes in earlier than its row's timeCreacion (the system
  // clock set back since the row was created): a later run looks for the
  // outage's ERROR among the orders queued since the row's time, so the
  // row's time comes down to the order's in the same transaction, and a
  // kill finds both or neither. When alarma refuses that write, the ERROR
  // goes alone and the row is owed its time (esperas_.bajasCreacion,
  // memory only: a kill there is the one that loses it).
  tEventoAlarma* alarma = alarmaDeSerie(sms.serieAlarma);
  tBajaCreacion baja{sms.fila, sms.tipoFila, ahora};
  time_t creacion = sms.creacionFila;
  if (alarma != nullptr) {
    baja.fila = alarma->idFila();
    baja.tipoFila = alarma->tipo;
    creacion = alarma->timeCreacion;
  }
  if (baja.fila.empty() || ahora >= creacion) baja.fila.clear();
  bool insertada = false;
  if (!baja.fila.empty() && !alarma_.ilegible()) {
    // A statement that fails so that SQLite takes the transaction back (an
    // I/O error, a full disk) is not tried again on its own (the database
    // layer's attempts end there): the ERROR is then tried again as a whole.
    bool filaRehusada = false;
    insertada = norvadb::transaccionConIntentos(dbStatus_, [&] {
      if (!inserta()) return false;
      filaRehusada = !bajaCreacionFila(baja);
      return !filaRehusada;
    });
    if (insertada) {
      baja.fila.clear();
    } else if (filaRehusada) {
      insertada = inserta();
    }
  } else {
    insertada = inserta();
  }
  if (!insertada) {
    ordenes_.anotaFallo(false);
    sys::log(LOG_ERR, "enviaSMS", "Error while recording SMS send order in DB");
    return false;
  }
  apuntaUltimoSms(ahora);
  if (!baja.fila.empty()) esperas_.bajasCreacion.push_back(std::move(baja));
  // Its row not stored yet: stored, it takes this time.
  if (alarma != nullptr) alarma->errorAntesDeLaFila(ahora);
  return true;
}

bool tControladorAlarmas::bajaCreacionFila(const tBajaCreacion& baja) {
  // The row of the kind's newest outage is the one inserted last (its
  // idAlarma), whatever the times: its time comes down even below an
  // earlier row's.
  if (baja.fila.find_first_not_of("0123456789") != std::string::npos) return true;
  if (alarma_.ilegible()) return false;
  const std::string t = std::to_string(static_cast<long long>(baja.hora));
  char* sql = sqlite_mprintf("UPDATE alarma SET timeCreacion = %s WHERE idAlarma = %s AND tipo LIKE %Q AND timeCreacion > %s",
                             t.c_str(), baja.fila.c_str(), baja.tipoFila.c_str(), t.c_str());
  const norvadb::tInformeFallo informe{"bajaCreacionFila", [](int intento, int) {
                                         return "Error updating register data in table alarma . Attempt: " +
                                                std::to_string(intento);
                                       }};
  const bool hecho = norvadb::ejecutaConIntentos(dbStatus_, sql, informe);
  sqlite_freemem(sql);
  if (hecho) return true;
  alarma_.anotaFallo(false);
  sys::log(LOG_ERR, "enviaSMS", "The row " + baja.fila + " of " + baja.tipoFila +
                                    " keeps a creation time later than its ERROR SMS");
  return false;
}

void tControladorAlarmas::apuntaUltimoSms(time_t t) {
  ultimoSms_ = t;
  const tSqlite2parent nombre("vigil_lastsmstime");
  norvadb::tConfiguracion::deleteNombre(dbConfiguracion_, &nombre);
  norvadb::tConfiguracion fila;
  norvadb::asignaColumna(fila.nombre, fila.nombreModificado, nombre);
  norvadb::asignaColumna(fila.valor, fila.valorModificado, tSqlite2int(long(t)));
  if (!fila.insert(dbConfiguracion_)) sys::log(LOG_ERR, "enviaSMS", "Error while recording SMS send order in DB");
}

}  // namespace norva
