// The controller's alarm operations: pending alarms in memory, their rows
// in alarma and the SMS orders in ordenSms.
#include <cstdio>
#include <memory>

#include "db/tConfiguracion.h"
#include "db/tOrdenSms.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "vigil/controlador_alarmas.h"

namespace norva {

using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

void tControladorAlarmas::registraAlarma(tTipoEstado tipo, const char* nombre, const char* valor,
                                         const char* valorSNMP) {
  auto& mapa = tipo == STATE_HARD ? alarmasHard_ : alarmasSoft_;
  std::unique_ptr<tEventoAlarma>& alarma = mapa[nombre];
  if (alarma == nullptr) {
    alarma.reset(new tEventoAlarma(nombre, valor, valorSNMP));
  } else {
    alarma->valor = valor;
    alarma->valorSNMP = valorSNMP;
  }
}

void tControladorAlarmas::eliminaAlarma(const char* nombre) { alarmasSoft_.erase(nombre); }

void tControladorAlarmas::hardRecovery(const char* nombre, const char* valor, const char* valorSNMP) {
  auto it = alarmasHard_.find(nombre);
  if (it == alarmasHard_.end()) return;
  std::unique_ptr<tEventoAlarma> alarma = std::move(it->second);
  alarmasHard_.erase(it);
  alarma->recupera(valor, valorSNMP);
  procesaNotificacionEvento(HARD_RECOVER, nombre, *alarma);
  if (alarma->guarda(dbStatus_) == 0) {
    sys::log(LOG_ERR, "hardRecovery", "Error recording event in data base");
    // Kept until it is stored, so the row does not stay open for ever.
    recuperadasSinGuardar_.push_back(std::move(alarma));
  }
}

bool tControladorAlarmas::servicioFlapping(const std::string& nombre) const {
  auto it = servicios_.find(nombre);
  return it != servicios_.end() && it->second->flapping;
}

bool tControladorAlarmas::procesaNotificacionEvento(int tipo, const std::string& nombre, tEventoAlarma& alarma) {
  switch (tipo) {
    case SOFT_ERROR:
      SYS_LOG(LOG_NOTICE, "SOFT_ERROR: idServicio: " << nombre);
      break;
    case SOFT_RECOVER:
      SYS_LOG(LOG_NOTICE, "SOFT_RECOVER: idServicio: " << nombre);
      break;
    case HARD_ERROR:
      SYS_LOG(LOG_CRIT, "HARD_ERROR: idServicio: " << nombre);
      notificaError(nombre, alarma);
      break;
    case HARD_RECOVER:
      SYS_LOG(LOG_CRIT, "HARD_RECOVER: idServicio: " << nombre);
      notificaRecuperacion(nombre, alarma);
      break;
    default:
      break;
  }
  return true;
}

void tControladorAlarmas::notificaError(const std::string& nombre, tEventoAlarma& alarma) {
  alarma.flapping = servicioFlapping(nombre);
  // The row first: its first save tells whether an earlier run left this
  // alarm open (and maybe its SMS queued).
  if (alarma.guarda(dbStatus_) == 0)
    sys::log(LOG_ERR, "procesaNotificacionEvento", "Error recording event in data base");
  if (alarma.flapping) {
    alarma.smsPorEnviar = false;
    return;
  }
  alarma.smsPorEnviar = true;
  if (alarma.guardada()) enviaSmsError(nombre, alarma);
}

void tControladorAlarmas::enviaSmsError(const std::string& nombre, tEventoAlarma& alarma) {
  const std::string inicio = "ERROR. " + nombre + ": ";
  if (!alarma.smsEnviado && alarma.creacionFilaContinuada() != 0) {
    // The continued row carries this run's creation time, so the look-up
    // starts at the end of the kind's previous alarm instead.
    const int enCola = smsErrorEnCola(nombre, alarma.recuperacionAnterior());
    if (enCola < 0) return;  // asked again next cycle
    if (enCola > 0) {
      alarma.smsEnviado = true;
      alarma.smsPorEnviar = false;
      return;
    }
  }
  alarma.smsPorEnviar = false;
  if (enviaSMS(inicio + alarma.valor, true)) alarma.smsEnviado = true;
}

void tControladorAlarmas::notificaRecuperacion(const std::string& nombre, tEventoAlarma& alarma) {
  std::string texto = "RECOVER. " + nombre + ": " + alarma.valorRecover;
  alarma.flapping = servicioFlapping(nombre);
  if (alarma.flapping) texto += " (flapping)";
  if (alarma.smsEnviado) enviaSMS(texto, true);
}

std::string tControladorAlarmas::conPrefijo(const std::string& texto) const {
  return textoInicialSms_.empty() ? texto : textoInicialSms_ + " " + texto;
}

int tControladorAlarmas::smsErrorEnCola(const std::string& nombre, time_t despues) {
  const std::string error = conPrefijo("ERROR. " + nombre + ": ");
  const std::string recuperacion = conPrefijo("RECOVER. " + nombre + ": ");
  const std::string despuesTexto = std::to_string(static_cast<long long>(despues));
  bool leido = false;
  std::unique_ptr<std::vector<norvadb::tOrdenSms*>> filas(norvadb::tOrdenSms::selecciona(
      dbStatus_, leido,
      " WHERE timeCreacion > %Q AND (substr(texto, 1, length(%Q)) = %Q OR substr(texto, 1, length(%Q)) = %Q)"
      " ORDER BY idOrdenSms DESC LIMIT 1",
      despuesTexto.c_str(), error.c_str(), error.c_str(), recuperacion.c_str(), recuperacion.c_str()));
  int resultado = -1;
  if (leido) {
    const norvadb::tOrdenSms* ultima = filas->empty() ? nullptr : filas->front();
    const std::string texto =
        ultima != nullptr && ultima->texto != nullptr ? ultima->texto->getString() : std::string();
    resultado = texto.compare(0, error.size(), error) == 0 ? 1 : 0;
  }
  for (auto* f : *filas) delete f;
  return resultado;
}

bool tControladorAlarmas::enviaSMS(const std::string& texto, bool forzado) {
  if (!smsHabilitado_) return false;
  const time_t ahora = sys::now();
  if (!forzado && ahora - ultimoSms_ < kIntervaloMinimoSms) return false;
  if (numeroSms_.empty()) {
    sys::log(LOG_CRIT, "enviaSMS", "Imposible enviar alerta SMS. No se ha configurado numero de telefono movil");
    return false;
  }
  tSmsPendiente sms{numeroSms_, conPrefijo(texto)};
  // Orders keep their order: behind one that waits, a new one waits too.
  if (smsPendientes_.empty() && insertaSms(sms)) return true;
  smsPendientes_.push_back(std::move(sms));
  return true;
}

bool tControladorAlarmas::insertaSms(const tSmsPendiente& sms) {
  const time_t ahora = sys::now();
  norvadb::tOrdenSms orden;
  norvadb::asignaColumna(orden.telefono, orden.telefonoModificado, tSqlite2parent(sms.telefono.c_str()));
  norvadb::asignaColumna(orden.texto, orden.textoModificado, tSqlite2parent(sms.texto.c_str()));
  norvadb::asignaColumna(orden.timeCreacion, orden.timeCreacionModificado, tSqlite2int(long(ahora)));
  norvadb::asignaColumna(orden.timeModificacion, orden.timeModificacionModificado, tSqlite2int(long(ahora)));
  norvadb::asignaColumna(orden.estado, orden.estadoModificado, tSqlite2int(0));
  norvadb::asignaColumna(orden.numIntentosRealizados, orden.numIntentosRealizadosModificado, tSqlite2int(0));
  if (!orden.insert(dbStatus_)) {
    sys::log(LOG_ERR, "enviaSMS", "Error while recording SMS send order in DB");
    return false;
  }
  apuntaUltimoSms(ahora);
  return true;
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

void tControladorAlarmas::reintentaPendientes() {
  for (auto it = recuperadasSinGuardar_.begin(); it != recuperadasSinGuardar_.end();) {
    if ((*it)->guarda(dbStatus_) == 0) break;
    it = recuperadasSinGuardar_.erase(it);
  }
  while (!smsPendientes_.empty() && insertaSms(smsPendientes_.front())) smsPendientes_.pop_front();
}

}  // namespace norva
