// The controller's alarm operations: pending alarms in memory, their rows
// in alarma and the SMS orders in ordenSms.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/errores.h"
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
  // Stored behind the recoveries of its kind still waiting, so a kind's
  // rows are written in their order; kept until it is stored, so the row
  // does not stay open for ever.
  const tEventoAlarma* propia = alarma.get();
  encolaRecuperacion(std::move(alarma));
  guardaRecuperaciones(nombre);
  // Still waiting: its own store failed, or it was not tried because an
  // earlier recovery of its kind waits.
  bool delante = false;
  for (const auto& a : recuperadasSinGuardar_) {
    if (a.get() == propia) {
      if (delante)
        sys::log(LOG_ERR, "hardRecovery",
                 std::string("Recovery of ") + nombre + " waits behind an earlier recovery of its kind not stored yet");
      else
        sys::log(LOG_ERR, "hardRecovery", "Error recording event in data base");
      break;
    }
    if (a->tipo == nombre) delante = true;
  }
}

void tControladorAlarmas::cierraFilaHeredada(const std::string& nombre, const tServicio& servicio) {
  std::unique_ptr<tEventoAlarma> alarma(new tEventoAlarma(nombre.c_str(), "", ""));
  alarma->recupera(servicio.valor(), servicio.valorSNMP());
  alarma->flapping = servicioFlapping(nombre);
  alarma->heredada = true;
  alarma->recuperacionPorAvisar = true;
  encolaRecuperacion(std::move(alarma));
  guardaRecuperaciones(nombre);
}

// The steps below (a kind's rows in order, a new alarm's wait, the look-up
// of orders an earlier run queued) are this program's own, on top of the
// plain save and SMS of an alarm. The rule over them: when such a step
// cannot be done, the alarm is still handled as a plain save handles it,
// never less. Nothing waits for good: one kind's store that keeps failing
// holds back only that kind's later rows, a new alarm waits behind it
// kEsperaMaxima seconds at most, a look-up that keeps failing stops holding
// its SMS after as long (one that meets a database held by another program
// waits for it, as every write does), an ERROR SMS waits as long at most for
// a row that cannot be stored, and an entry that will never be written is logged
// when it goes, never dropped silently.

void tControladorAlarmas::encolaRecuperacion(std::unique_ptr<tEventoAlarma> alarma) {
  if (recuperadasSinGuardar_.size() >= kMaxRecuperacionesEnEspera) {
    std::unique_ptr<tEventoAlarma> vieja = std::move(recuperadasSinGuardar_.front());
    recuperadasSinGuardar_.erase(recuperadasSinGuardar_.begin());
    descartaRecuperacion(*vieja, std::to_string(kMaxRecuperacionesEnEspera) + " recoveries wait already");
  }
  // Behind a recovery of its kind it waits kEsperaMaxima at most (counted
  // from when its own first save was first held back, if it was).
  if (alarma->esperaDesde == 0 && recuperacionEnEspera(alarma->tipo)) alarma->esperaDesde = sys::now();
  recuperadasSinGuardar_.push_back(std::move(alarma));
}

void tControladorAlarmas::descartaRecuperacion(tEventoAlarma& alarma, const std::string& motivo) {
  const std::string fila = alarma.guardada() ? alarma.idFila() : std::string("none");
  sys::log(LOG_ERR, "guardaRecuperaciones",
           "Recovery of " + alarma.tipo + " (row " + fila + ") dropped, never written: " + motivo);
  // A leftover row's outage goes on in the new alarm: nothing to announce.
  if (alarma.heredada || !alarma.recuperacionPorAvisar) return;
  alarma.recuperacionPorAvisar = false;
  if (alarma.smsPorEnviar) {
    alarma.smsPorEnviar = false;
    if (enviaSMS("ERROR. " + alarma.tipo + ": " + alarma.valor, true)) alarma.smsEnviado = true;
  }
  if (alarma.smsEnviado) enviaSMS(textoRecuperacion(alarma.tipo, alarma), true);
}

void tControladorAlarmas::descartaTomadas(const std::string& nombre, const std::string& fila, bool abierta) {
  for (auto it = recuperadasSinGuardar_.begin(); it != recuperadasSinGuardar_.end();) {
    tEventoAlarma& a = **it;
    // Without a row of its own, its first save would take up the newest
    // open row of the kind: the new alarm's, while that is open.
    const bool escribiria = a.guardada() ? a.idFila() == fila : abierta;
    if (a.tipo != nombre || !escribiria) {
      ++it;
      continue;
    }
    std::unique_ptr<tEventoAlarma> tomada = std::move(*it);
    it = recuperadasSinGuardar_.erase(it);
    descartaRecuperacion(*tomada, "an alarm of its kind took up row " + fila);
  }
}

void tControladorAlarmas::guardaRecuperaciones(const std::string& soloTipo) {
  if (recuperadasSinGuardar_.empty()) return;
  const time_t ahora = sys::now();
  std::set<std::string> detenidos;  // kinds whose first waiting recovery failed
  std::set<std::string> agotados;   // kinds where one that waited too long failed too
  // Rows taken up by recoveries stored out of turn, once their wait ended.
  std::vector<std::pair<std::string, std::string>> tomadas;
  // Kinds where one that waited too long, behind the first, still has its
  // SMS to send: it has the out-of-turn attempt before those that only
  // have their row to store, else a row that can never be stored would
  // hold every later SMS of the kind.
  std::set<std::string> porAvisar;
  {
    std::set<std::string> vistos;
    for (const auto& p : recuperadasSinGuardar_) {
      const bool vencida = p->esperaDesde != 0 && ahora - p->esperaDesde >= kEsperaMaxima;
      if (!vistos.insert(p->tipo).second && vencida && p->recuperacionPorAvisar) porAvisar.insert(p->tipo);
    }
  }
  for (auto it = recuperadasSinGuardar_.begin(); it != recuperadasSinGuardar_.end();) {
    tEventoAlarma& a = **it;
    if (!soloTipo.empty() && a.tipo != soloTipo) {
      ++it;
      continue;
    }
    const bool detenido = detenidos.count(a.tipo) != 0;
    const bool vencida = a.esperaDesde != 0 && ahora - a.esperaDesde >= kEsperaMaxima;
    const bool primera = !a.guardada();
    // At most two attempts per kind and cycle: its oldest, and the oldest of
    // those whose wait is over.
    const bool intenta = !detenido || (vencida && agotados.count(a.tipo) == 0 &&
                                       (a.recuperacionPorAvisar || porAvisar.count(a.tipo) == 0));
    if (!intenta) {
      ++it;
      continue;
    }
    if (!completaRecuperacion(a)) {
      if (detenido) agotados.insert(a.tipo);
      detenidos.insert(a.tipo);
      ++it;
      continue;
    }
    if (detenido && primera) tomadas.emplace_back(a.tipo, a.idFila());
    it = recuperadasSinGuardar_.erase(it);
  }
  for (const auto& t : tomadas) descartaTomadas(t.first, t.second, false);
}

bool tControladorAlarmas::smsSinFila(tEventoAlarma& alarma) {
  if (norvadb::falloPorBloqueo()) return false;
  const time_t ahora = sys::now();
  // A row that waited behind a recovery of its kind first: its SMS has
  // waited for it since then, and waits no longer in all.
  if (alarma.filaFallidaDesde == 0) alarma.filaFallidaDesde = alarma.esperaDesde != 0 ? alarma.esperaDesde : ahora;
  if (ahora - alarma.filaFallidaDesde < kEsperaMaxima) return false;
  if (!alarma.smsSinFilaAvisado) {
    alarma.smsSinFilaAvisado = true;
    sys::log(LOG_ERR, "procesaNotificacionEvento",
             "The row of the alarm of " + alarma.tipo + " cannot be stored; its SMS no longer waits for it");
  }
  return true;
}

int tControladorAlarmas::errorEnColaAcotado(tEventoAlarma& alarma, time_t desde, int siFalla) {
  const int enCola = smsErrorEnCola(alarma.tipo, desde);
  if (enCola >= 0) return enCola;
  // A database that another program holds is waited for, however long:
  // nothing can be written to it meanwhile (the SMS order and the row
  // either), and once it is free the orders tell whether the SMS is due.
  // Only orders that cannot be read otherwise (the table missing or
  // damaged) stop holding the SMS.
  if (norvadb::falloPorBloqueo()) return -1;
  const time_t ahora = sys::now();
  if (alarma.consultaFallidaDesde == 0) alarma.consultaFallidaDesde = ahora;
  if (ahora - alarma.consultaFallidaDesde < kEsperaMaxima) return -1;
  sys::log(LOG_ERR, "procesaNotificacionEvento",
           "The SMS orders of the outage of " + alarma.tipo + " cannot be read; its SMS no longer waits for them");
  return siFalla;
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
      // and before the row was closed has announced it already). With SMS
      // off there is nothing to decide. Orders that cannot be read for long
      // send none: a RECOVER without its ERROR would be a false alert.
      int enCola = 0;
      if (smsHabilitado_) enCola = errorEnColaAcotado(alarma, alarma.timeCreacion, 0);
      if (enCola < 0) return false;
      alarma.smsEnviado = enCola > 0;
    } else if (alarma.smsPorEnviar) {
      // The ERROR SMS waited for the row: first the row, then the ERROR
      // (without the row once it has failed for long).
      if (!alarma.guardada() && alarma.guarda(dbStatus_) == 0 && !smsSinFila(alarma)) return false;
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

tControladorAlarmas::tGuardado tControladorAlarmas::guardaAlarma(const std::string& nombre, tEventoAlarma& alarma,
                                                                 bool soloSNMP) {
  const bool primera = !alarma.guardada();
  // A first save waits while a recovery of the kind is not stored yet: it
  // would otherwise continue the row that recovery is about to close.
  if (primera && recuperacionEnEspera(nombre)) {
    const time_t ahora = sys::now();
    if (alarma.esperaDesde == 0) {
      alarma.esperaDesde = ahora;
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The row of the alarm of " + nombre + " waits for the recovery of its kind to be stored (" +
                   std::to_string(long(kEsperaMaxima)) + " s at most)");
    }
    if (ahora - alarma.esperaDesde < kEsperaMaxima) return tGuardado::enEspera;
    if (!alarma.esperaTerminada) {
      alarma.esperaTerminada = true;
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The row of the alarm of " + nombre + " is stored without waiting longer for the recovery of its kind");
    }
  }
  const int r = soloSNMP ? alarma.actualizaValorSNMP(dbStatus_) : alarma.guarda(dbStatus_);
  if (r == 0) return tGuardado::fallido;
  // Its row written (at the first save, or at a later one when the first
  // took the row up and could not write it): a waiting recovery that would
  // write into that row goes.
  if (recuperacionEnEspera(nombre)) descartaTomadas(nombre, alarma.idFila(), true);
  return tGuardado::hecho;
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
  const tGuardado guardado = guardaAlarma(nombre, alarma, false);
  if (guardado == tGuardado::fallido)
    sys::log(LOG_ERR, "procesaNotificacionEvento", "Error recording event in data base");
  if (alarma.flapping) {
    alarma.smsPorEnviar = false;
    return;
  }
  alarma.smsPorEnviar = true;
  if (alarma.guardada() || (guardado == tGuardado::fallido && smsSinFila(alarma))) enviaSmsError(nombre, alarma);
}

void tControladorAlarmas::enviaSmsError(const std::string& nombre, tEventoAlarma& alarma) {
  const std::string inicio = "ERROR. " + nombre + ": ";
  if (smsHabilitado_ && !alarma.smsEnviado && alarma.creacionFilaContinuada() != 0) {
    // A continued row: an earlier run saw this outage, and may have queued
    // its ERROR SMS since the outage began (the row's creation). Orders
    // that cannot be read for long hold it no longer: it is sent.
    const int enCola = errorEnColaAcotado(alarma, alarma.creacionFilaContinuada(), 0);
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
