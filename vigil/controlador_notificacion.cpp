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
  // From its HARD error on, the run's own alarm takes up a row left open.
  if (tipo == STATE_HARD) filasHeredadasPorMirar_.erase(nombre);
}

void tControladorAlarmas::eliminaAlarma(const char* nombre) { alarmasSoft_.erase(nombre); }

void tControladorAlarmas::hardRecovery(const char* nombre, const char* valor, const char* valorSNMP) {
  auto it = alarmasHard_.find(nombre);
  if (it == alarmasHard_.end()) return;
  std::unique_ptr<tEventoAlarma> alarma = std::move(it->second);
  alarmasHard_.erase(it);
  alarma->recupera(valor, valorSNMP);
  procesaNotificacionEvento(HARD_RECOVER, nombre, *alarma);
  // Stored behind the recoveries still waiting, so a kind's rows are
  // written in their order; kept until it is stored, so the row does not
  // stay open for ever.
  recuperadasSinGuardar_.push_back(std::move(alarma));
  guardaRecuperaciones();
  if (recuperacionEnEspera(nombre)) sys::log(LOG_ERR, "hardRecovery", "Error recording event in data base");
}

void tControladorAlarmas::cierraFilaHeredada(const std::string& nombre, const tServicio& servicio) {
  std::unique_ptr<tEventoAlarma> alarma(new tEventoAlarma(nombre.c_str(), "", ""));
  alarma->recupera(servicio.valor(), servicio.valorSNMP());
  alarma->flapping = servicioFlapping(nombre);
  alarma->heredada = true;
  alarma->recuperacionPorAvisar = true;
  recuperadasSinGuardar_.push_back(std::move(alarma));
  guardaRecuperaciones();
}

void tControladorAlarmas::guardaRecuperaciones() {
  for (auto it = recuperadasSinGuardar_.begin(); it != recuperadasSinGuardar_.end();) {
    if (!completaRecuperacion(**it)) break;
    it = recuperadasSinGuardar_.erase(it);
  }
}

bool tControladorAlarmas::completaRecuperacion(tEventoAlarma& alarma) {
  const std::string& nombre = alarma.tipo;
  if (alarma.heredada && !alarma.guardada()) {
    const int abierta = alarma.tomaFilaAbierta(dbStatus_);
    if (abierta < 0) return false;
    if (abierta == 0) {
      alarma.recuperacionPorAvisar = false;
      return true;  // nothing was left open
    }
    SYS_LOG_AS(LOG_CRIT, "procesaNotificacionEvento", "HARD_RECOVER: idServicio: " << nombre);
  }
  if (alarma.recuperacionPorAvisar) {
    if (alarma.heredada) {
      // The RECOVER goes out when the last ERROR or RECOVER order of this
      // outage is an ERROR one (a run killed after its RECOVER was queued
      // and before the row was closed has announced it already).
      const int enCola = smsErrorEnCola(nombre, alarma.timeCreacion);
      if (enCola < 0) return false;
      alarma.smsEnviado = enCola > 0;
    } else if (alarma.smsPorEnviar) {
      // The ERROR SMS waited for the row: first the row, then the ERROR.
      if (!alarma.guardada() && alarma.guarda(dbStatus_) == 0) return false;
      enviaSmsError(nombre, alarma);
      if (alarma.smsPorEnviar) return false;
    }
    alarma.recuperacionPorAvisar = false;
    if (alarma.smsEnviado) enviaSMS(textoRecuperacion(nombre, alarma), true);
  }
  return alarma.guarda(dbStatus_) != 0;
}

bool tControladorAlarmas::recuperacionEnEspera(const std::string& nombre) const {
  for (const auto& a : recuperadasSinGuardar_)
    if (a->tipo == nombre) return true;
  return false;
}

int tControladorAlarmas::guardaAlarma(const std::string& nombre, tEventoAlarma& alarma, bool soloSNMP) {
  // A first save waits while a recovery of the kind is not stored yet: it
  // would otherwise continue the row that recovery is about to close.
  if (!alarma.guardada() && recuperacionEnEspera(nombre)) return 0;
  return soloSNMP ? alarma.actualizaValorSNMP(dbStatus_) : alarma.guarda(dbStatus_);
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
  if (guardaAlarma(nombre, alarma, false) == 0)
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
    // A continued row: an earlier run saw this outage, and may have queued
    // its ERROR SMS since the outage began (the row's creation).
    const int enCola = smsErrorEnCola(nombre, alarma.creacionFilaContinuada());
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

std::string tControladorAlarmas::textoRecuperacion(const std::string& nombre, const tEventoAlarma& alarma) const {
  return "RECOVER. " + nombre + ": " + alarma.valorRecover + (alarma.flapping ? " (flapping)" : "");
}

void tControladorAlarmas::notificaRecuperacion(const std::string& nombre, tEventoAlarma& alarma) {
  alarma.flapping = servicioFlapping(nombre);
  if (alarma.smsPorEnviar) {
    // Its ERROR SMS still waits for the row: the RECOVER follows it.
    alarma.recuperacionPorAvisar = true;
    return;
  }
  if (alarma.smsEnviado) enviaSMS(textoRecuperacion(nombre, alarma), true);
}

std::string tControladorAlarmas::conPrefijo(const std::string& texto) const {
  return textoInicialSms_.empty() ? texto : textoInicialSms_ + " " + texto;
}

int tControladorAlarmas::smsErrorEnCola(const std::string& nombre, time_t desde) {
  const std::string error = conPrefijo("ERROR. " + nombre + ": ");
  const std::string recuperacion = conPrefijo("RECOVER. " + nombre + ": ");
  const std::string desdeTexto = std::to_string(static_cast<long long>(desde));
  bool leido = false;
  std::unique_ptr<std::vector<norvadb::tOrdenSms*>> filas(norvadb::tOrdenSms::selecciona(
      dbStatus_, leido,
      " WHERE timeCreacion >= %Q AND (substr(texto, 1, length(%Q)) = %Q OR substr(texto, 1, length(%Q)) = %Q)"
      " ORDER BY idOrdenSms DESC LIMIT 1",
      desdeTexto.c_str(), error.c_str(), error.c_str(), recuperacion.c_str(), recuperacion.c_str()));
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
  guardaRecuperaciones();
  while (!smsPendientes_.empty() && insertaSms(smsPendientes_.front())) smsPendientes_.pop_front();
}

}  // namespace norva
