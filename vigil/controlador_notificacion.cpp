// The controller's alarm operations: pending alarms in memory, their rows
// in alarma, and when their ERROR and RECOVER SMS are due (the orders
// themselves: vigil/controlador_ordenes.cpp).
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/errores.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "vigil/controlador_alarmas.h"

namespace norva {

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
  if (tipo == STATE_HARD) esperas_.veFilaHeredada(nombre);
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
  for (const auto& a : esperas_.recuperaciones) {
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
  alarma->esperas.avanza(tSucesoSms::cierreHeredado);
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
// when it goes, never dropped silently. A table that cannot be read costs
// the waiting entries one failed read per cycle, not one each.

void tControladorAlarmas::encolaRecuperacion(std::unique_ptr<tEventoAlarma> alarma) {
  if (esperas_.recuperaciones.size() >= kMaxRecuperacionesEnEspera) {
    std::unique_ptr<tEventoAlarma> vieja = std::move(esperas_.recuperaciones.front());
    esperas_.recuperaciones.erase(esperas_.recuperaciones.begin());
    descartaRecuperacion(*vieja, std::to_string(kMaxRecuperacionesEnEspera) + " recoveries wait already");
  }
  // Behind a recovery of its kind it waits kEsperaMaxima at most (counted
  // from when its own first save was first held back, if it was).
  if (recuperacionEnEspera(alarma->tipo)) alarma->esperas.empieza(tTipoEspera::detrasDeSuTipo);
  esperas_.recuperaciones.push_back(std::move(alarma));
}

void tControladorAlarmas::descartaRecuperacion(tEventoAlarma& alarma, const std::string& motivo) {
  const std::string fila = alarma.guardada() ? alarma.idFila() : std::string("none");
  sys::log(LOG_ERR, "guardaRecuperaciones",
           "Recovery of " + alarma.tipo + " (row " + fila + ") dropped, never written: " + motivo);
  // A leftover row's closing holds no ERROR and its RECOVER is not due
  // (to be decided, or decided): its outage goes on in the new alarm.
  if (alarma.esperas.error() == tEstadoError::retenido) enviaError(alarma);
  avanzaRecover(alarma);
}

void tControladorAlarmas::descartaTomadas(const std::string& nombre, const std::string& fila, bool abierta) {
  for (auto it = esperas_.recuperaciones.begin(); it != esperas_.recuperaciones.end();) {
    tEventoAlarma& a = **it;
    // Without a row of its own, its first save would take up the newest
    // open row of the kind: the new alarm's, while that is open.
    const bool escribiria = a.guardada() ? a.idFila() == fila : abierta;
    if (a.tipo != nombre || !escribiria) {
      ++it;
      continue;
    }
    std::unique_ptr<tEventoAlarma> tomada = std::move(*it);
    it = esperas_.recuperaciones.erase(it);
    descartaRecuperacion(*tomada, "an alarm of its kind took up row " + fila);
  }
}

void tControladorAlarmas::guardaRecuperaciones(const std::string& soloTipo) {
  if (esperas_.recuperaciones.empty()) return;
  std::vector<std::string> tipos;
  if (!soloTipo.empty()) {
    tipos.push_back(soloTipo);
  } else {
    for (const auto& p : esperas_.recuperaciones)
      if (std::find(tipos.begin(), tipos.end(), p->tipo) == tipos.end()) tipos.push_back(p->tipo);
    // While a table cannot be read only the first kind reads it: each kind
    // comes first in turn.
    std::rotate(tipos.begin(), tipos.begin() + std::ptrdiff_t(esperas_.turnoTipos++ % tipos.size()), tipos.end());
  }
  // Rows taken up by recoveries stored out of turn, once their wait ended.
  std::vector<std::pair<std::string, std::string>> tomadas;
  for (const std::string& tipo : tipos) guardaRecuperacionesDe(tipo, tomadas);
  for (const auto& t : tomadas) descartaTomadas(t.first, t.second, false);
}

void tControladorAlarmas::guardaRecuperacionesDe(const std::string& tipo,
                                                 std::vector<std::pair<std::string, std::string>>& tomadas) {
  // Whether one that waited too long, behind the first, still has its SMS
  // to send: it has the out-of-turn attempt before those that only have
  // their row to store, else a row that can never be stored would hold
  // every later SMS of the kind.
  bool porAvisar = false;
  bool vista = false;
  for (const auto& p : esperas_.recuperaciones) {
    if (p->tipo != tipo) continue;
    if (vista && p->esperas.vencida(tTipoEspera::detrasDeSuTipo) && p->esperas.recoverPendiente())
      porAvisar = true;
    vista = true;
  }
  bool detenido = false;  // its first waiting recovery failed
  bool agotado = false;   // one that waited too long failed too
  for (auto it = esperas_.recuperaciones.begin(); it != esperas_.recuperaciones.end();) {
    tEventoAlarma& a = **it;
    if (a.tipo != tipo) {
      ++it;
      continue;
    }
    const bool vencida = a.esperas.vencida(tTipoEspera::detrasDeSuTipo);
    const bool primera = !a.guardada();
    // At most two attempts per kind and call: its oldest, and the oldest of
    // those whose wait is over.
    const bool intenta =
        !detenido || (vencida && !agotado && (a.esperas.recoverPendiente() || !porAvisar));
    if (!intenta) {
      ++it;
      continue;
    }
    if (!completaRecuperacion(a)) {
      if (detenido) agotado = true;
      detenido = true;
      ++it;
      continue;
    }
    if (detenido && primera) tomadas.emplace_back(tipo, a.idFila());
    // A closing stored with its RECOVER undecided waits for the orders.
    if (a.esperas.recover() == tEstadoRecover::porDecidir) esperas_.cierres.push_back(std::move(*it));
    it = esperas_.recuperaciones.erase(it);
  }
}

bool tControladorAlarmas::errorTrasFila(const std::string& nombre, tEventoAlarma& alarma, tGuardado guardado) {
  if (!alarma.guardada()) {
    // Only a save that failed with the table unreadable (or skipped for it)
    // starts the wait; a row that waited behind a recovery of its kind
    // first has kept its SMS waiting since then.
    if (guardado != tGuardado::fallido) return false;
    const tEsperas::tPlazo plazo = alarma.esperas.falta(tTipoEspera::filaDelError);
    if (tEsperas::sigue(plazo)) return false;
    if (plazo == tEsperas::tPlazo::recienVencido)
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The row of the alarm of " + alarma.tipo + " cannot be stored; its SMS no longer waits for it");
  }
  enviaSmsError(nombre, alarma);
  return true;
}

tControladorAlarmas::tDecision tControladorAlarmas::decideAviso(tEventoAlarma& alarma, time_t desde,
                                                               time_t* horaError) {
  switch (smsErrorEnCola(alarma.tipo, desde, esperas_.ordenes.size(), horaError)) {
    case tAviso::error:
      return tDecision::debido;
    case tAviso::sinError:
      return tDecision::noDebido;
    case tAviso::ocupada:
      // A database that another program holds is waited for, however long:
      // nothing can be written to it meanwhile (the SMS order and the row
      // either), and once it is free the orders tell whether the SMS is due.
      return tDecision::espera;
    case tAviso::sinLectura:
      break;
  }
  // Only orders that cannot be read otherwise (the table missing or
  // damaged) stop holding the SMS, once they have for the bound.
  return tEsperas::sigue(alarma.esperas.falta(tTipoEspera::ordenesDelCorte)) ? tDecision::espera
                                                                              : tDecision::sinLectura;
}

tControladorAlarmas::tGuardado tControladorAlarmas::guardaEntrada(tEventoAlarma& alarma, bool soloSNMP) {
  // A table that cannot be read cannot be written either: a row's update
  // is not tried then, as a first save's read is not; it counts as a
  // failed save, never as a lock, and is made in a later cycle.
  if (alarma_.ilegible()) return tGuardado::fallido;
  // An open alarm's row deleted by its service's switching off is not
  // stored again while the service stays off.
  const bool reponer = servicioHabilitado(alarma.tipo);
  // A row the trap sender closed stays the alarm's; one closed otherwise is
  // not (the file put back from an older copy).
  const bool soloAbierta = !cierraElTrapSender(alarma.tipo);
  const int r = soloSNMP ? alarma.actualizaValorSNMP(dbStatus_, reponer, soloAbierta)
                         : alarma.guarda(dbStatus_, reponer, soloAbierta);
  if (r != 0) return tGuardado::hecho;
  // A write refused by the table (a trigger, a full disk) stops only this
  // alarm or kind.
  return alarma_.anotaFallo(alarma.lecturaFallida()) ? tGuardado::bloqueado : tGuardado::fallido;
}

tControladorAlarmas::tDecision tControladorAlarmas::decideCierre(tEventoAlarma& alarma) {
  // With SMS off there is nothing to decide.
  if (!smsHabilitado_) return tDecision::noDebido;
  // A leftover row's recovery is never announced after this run announced
  // a new outage of its kind: the operator's last word on the kind stays
  // that outage's.
  if (esperas_.errorAnunciado(alarma.tipo)) {
    sys::log(LOG_ERR, "procesaNotificacionEvento",
             "The closing of the row of " + alarma.tipo +
                 " left open by an earlier run sends no RECOVER: this run has announced an outage of its kind");
    return tDecision::noDebido;
  }
  // The RECOVER goes out when the last ERROR or RECOVER order of this
  // outage is an ERROR one (a run killed after its RECOVER was queued and
  // before the row was closed has announced it already).
  return decideAviso(alarma, alarma.timeCreacion);
}

void tControladorAlarmas::decideCierresPendientes() {
  for (auto it = esperas_.cierres.begin(); it != esperas_.cierres.end();) {
    tEventoAlarma& a = **it;
    const tDecision decision = decideCierre(a);
    if (decision == tDecision::espera || decision == tDecision::sinLectura) {
      ++it;
      continue;
    }
    a.esperas.avanza(decision == tDecision::debido ? tSucesoSms::recoverDebido : tSucesoSms::recoverNoDebido);
    avanzaRecover(a);
    it = esperas_.cierres.erase(it);
  }
}

bool tControladorAlarmas::completaRecuperacion(tEventoAlarma& alarma) {
  const std::string& nombre = alarma.tipo;
  // A leftover row's closing takes up that row first.
  if (alarma.esperas.recover() == tEstadoRecover::porDecidir && !alarma.guardada()) {
    if (alarma_.ilegible()) return false;
    const int abierta = alarma.tomaFilaAbierta(dbStatus_);
    if (abierta < 0) {
      alarma_.anotaFallo(true);
      return false;
    }
    if (abierta == 0) {
      alarma.esperas.avanza(tSucesoSms::recoverNoDebido);
      return true;  // nothing was left open
    }
    SYS_LOG_AS(LOG_CRIT, "procesaNotificacionEvento", "HARD_RECOVER: idServicio: " << nombre);
  }
  if (alarma.esperas.recover() == tEstadoRecover::porDecidir) {
    const tDecision decision = decideCierre(alarma);
    if (decision == tDecision::espera) return false;
    if (decision == tDecision::sinLectura) {
      // Orders that cannot be read for long hold the row no longer: it is
      // closed, and its RECOVER decided once they answer.
      if (guardaEntrada(alarma) != tGuardado::hecho) return false;
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The SMS orders of the outage of " + nombre +
                   " cannot be read; its row is closed and its RECOVER waits for them");
      return true;
    }
    alarma.esperas.avanza(decision == tDecision::debido ? tSucesoSms::recoverDebido : tSucesoSms::recoverNoDebido);
  } else if (alarma.esperas.error() == tEstadoError::retenido) {
    // The ERROR SMS waited for the row: first the row, then the ERROR
    // (without the row once it has failed for long).
    const tGuardado guardado = alarma.guardada() ? tGuardado::hecho : guardaEntrada(alarma);
    if (!errorTrasFila(nombre, alarma, guardado) || alarma.esperas.error() == tEstadoError::retenido) return false;
  }
  avanzaRecover(alarma);
  return guardaEntrada(alarma) == tGuardado::hecho;
}

bool tControladorAlarmas::recuperacionEnEspera(const std::string& nombre) const {
  for (const auto& a : esperas_.recuperaciones)
    if (a->tipo == nombre) return true;
  return false;
}

tControladorAlarmas::tGuardado tControladorAlarmas::guardaAlarma(const std::string& nombre, tEventoAlarma& alarma,
                                                                 bool soloSNMP) {
  const bool primera = !alarma.guardada();
  // A first save waits while a recovery of the kind is not stored yet: it
  // would otherwise continue the row that recovery is about to close.
  if (primera && recuperacionEnEspera(nombre)) {
    const tEsperas::tPlazo plazo = alarma.esperas.falta(tTipoEspera::detrasDeSuTipo);
    if (plazo == tEsperas::tPlazo::empezada)
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The row of the alarm of " + nombre + " waits for the recovery of its kind to be stored (" +
                   std::to_string(long(kEsperaMaxima)) + " s at most)");
    if (tEsperas::sigue(plazo)) return tGuardado::enEspera;
    if (plazo == tEsperas::tPlazo::recienVencido)
      sys::log(LOG_ERR, "procesaNotificacionEvento",
               "The row of the alarm of " + nombre + " is stored without waiting longer for the recovery of its kind");
  }
  const tGuardado guardado = guardaEntrada(alarma, soloSNMP);
  // Once it has taken up a row, whether or not its write of the row went
  // through: a waiting recovery that would write into that row goes.
  if (alarma.guardada() && recuperacionEnEspera(nombre)) descartaTomadas(nombre, alarma.idFila(), true);
  return guardado;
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
  if (guardado == tGuardado::fallido || guardado == tGuardado::bloqueado)
    sys::log(LOG_ERR, "procesaNotificacionEvento", "Error recording event in data base");
  if (alarma.flapping) {
    alarma.esperas.avanza(tSucesoSms::errorSuelto);
    return;
  }
  alarma.esperas.avanza(tSucesoSms::errorRetenido);
  errorTrasFila(nombre, alarma, guardado);
}

void tControladorAlarmas::enviaSmsError(const std::string& nombre, tEventoAlarma& alarma) {
  std::string tipoConsulta;
  const time_t desde = alarma.creacionFilaContinuada();
  if (smsHabilitado_ && alarma.esperas.recover() == tEstadoRecover::noDebido && desde != 0) {
    // A continued row: an earlier run saw this outage, and may have queued
    // its ERROR SMS since the outage began (the row's creation). Orders
    // that cannot be read for long hold it no longer: it goes to the queue,
    // and is looked up again before each later attempt to insert it.
    time_t horaError = 0;
    switch (decideAviso(alarma, desde, &horaError)) {
      case tDecision::espera:
        return;  // asked again next cycle
      case tDecision::debido:
        alarma.esperas.avanza(tSucesoSms::errorEnCola);
        notificadaPorRunAnterior(alarma, horaError);
        return;
      case tDecision::sinLectura:
        sys::log(LOG_ERR, "procesaNotificacionEvento",
                 "The SMS orders of the outage of " + nombre + " cannot be read; its SMS no longer waits for them");
        tipoConsulta = nombre;
        break;
      case tDecision::noDebido:
        break;
    }
  }
  enviaError(alarma, tipoConsulta, desde);
}

void tControladorAlarmas::notificadaPorRunAnterior(tEventoAlarma& alarma, time_t hora) {
  if (periodoRenotificacion_ <= 0) return;
  alarma.esperas.notificadaHace(
      sys::monotonicSeconds(), tEsperas::transcurridoAcotado(sys::now(), hora, uint64_t(periodoRenotificacion_)));
}

bool tControladorAlarmas::enviaError(tEventoAlarma& alarma, const std::string& tipoConsulta, time_t desde) {
  tSmsPendiente sms;
  sms.telefono = numeroSms_;
  sms.aviso = "ERROR. " + alarma.tipo + ": " + alarma.valor;
  sms.tipoConsulta = tipoConsulta;
  sms.desdeConsulta = desde;
  sms.serieAlarma = alarma.serie;
  sms.fila = alarma.idFila();
  sms.tipoFila = alarma.tipo;
  sms.creacionFila = alarma.timeCreacion;
  const bool encolado = encolaSms(std::move(sms), true);
  alarma.esperas.avanza(encolado ? tSucesoSms::errorEnCola : tSucesoSms::errorSuelto);
  if (encolado) esperas_.anunciaError(alarma.tipo);
  return encolado;
}

std::string tControladorAlarmas::textoRecuperacion(const std::string& nombre, const tEventoAlarma& alarma) const {
  return "RECOVER. " + nombre + ": " + alarma.valorRecover + (alarma.flapping ? " (flapping)" : "");
}

void tControladorAlarmas::notificaRecuperacion(const std::string& nombre, tEventoAlarma& alarma) {
  alarma.flapping = servicioFlapping(nombre);
  // While its ERROR SMS still waits for the row, the RECOVER follows it.
  avanzaRecover(alarma);
}

void tControladorAlarmas::avanzaRecover(tEventoAlarma& alarma) {
  if (!alarma.esperas.recoverPorEnviar(alarma.timeRecover != 0)) return;
  enviaSMS(textoRecuperacion(alarma.tipo, alarma), true);
  alarma.esperas.avanza(tSucesoSms::recoverEnviado);
}

void tControladorAlarmas::avanzaEsperas(uint64_t inicioCiclo) {
  // A new cycle: the tables are tried again, and while alarma did not
  // answer in the last one another open alarm tries it first.
  alarma_.nuevoCiclo();
  ordenes_.nuevoCiclo();
  if (alarma_.ilegibleAntes()) ++esperas_.turnoAbiertas;
  guardaRecuperaciones();
  decideCierresPendientes();
  // Open alarms whose ERROR waits: for its row (its first save is tried
  // here, not again by the refresh of step 4), or for the orders of its
  // outage.
  for (tEventoAlarma* a : abiertasEnTurno()) {
    if (a->esperas.error() != tEstadoError::retenido || notificacionDebida(*a, inicioCiclo)) continue;
    errorTrasFila(a->tipo, *a, a->guardada() ? tGuardado::hecho : guardaAlarma(a->tipo, *a, false));
  }
  while (!esperas_.ordenes.empty()) {
    const tSmsPendiente& sms = esperas_.ordenes.front();
    if (!sms.tipoConsulta.empty()) {
      // A continued row's ERROR queued while the orders could not be read:
      // when they answer and hold the ERROR an earlier run queued, it goes.
      // One inserted while they still cannot be read stands.
      const tAviso aviso = smsErrorEnCola(sms.tipoConsulta, sms.desdeConsulta, 0);
      if (aviso == tAviso::ocupada) break;
      if (aviso == tAviso::error) {
        sys::log(LOG_ERR, "enviaSMS",
                 "The ERROR SMS of " + sms.tipoConsulta + " was queued by an earlier run; not queued again");
        esperas_.ordenes.pop_front();
        continue;
      }
    }
    if (!insertaSms(sms)) break;
    esperas_.ordenes.pop_front();
  }
  while (!esperas_.bajasCreacion.empty() && bajaCreacionFila(esperas_.bajasCreacion.front())) esperas_.bajasCreacion.pop_front();
}

}  // namespace norva
