// The notification state of an alarm or a recovery of the alarm controller:
// its notifications, the state of its ERROR and of its RECOVER SMS, and
// since when each thing it waits
// for has been found missing, measured on the monotonic reading (tEspera),
// each with the one bound kLimiteEspera. The table of what each waits for
// and what happens when its bound passes is the header of
// vigil/controlador_alarmas.h; tControladorAlarmas::avanzaEsperas advances
// them once a cycle.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "vigil/espera.h"

namespace norva {

// What an alarm or recovery waits for.
enum class tTipoEspera : size_t { detrasDeSuTipo, filaDelError, ordenesDelCorte };

// The ERROR SMS of an alarm's outage: none held nor queued; held (behind
// its row, and for a continued row behind the orders of its outage);
// queued (inserted, or in the queue of orders).
enum class tEstadoError { ninguno, retenido, enCola };
// Its RECOVER SMS: not due (no ERROR of the outage went out); due (one did:
// each ERROR queued, the first or a renotification's, brings it here);
// to be decided by the orders of its outage, which only the closing of a
// row an earlier run left open starts in (the one mark of such a closing);
// sent. Once the alarm has recovered, a due RECOVER is sent as soon as no
// ERROR of it is held.
enum class tEstadoRecover { noDebido, debido, porDecidir, enviado };

// What happens to an alarm's SMS, the one input of tEsperas::avanza.
enum class tSucesoSms {
  errorRetenido,    // its ERROR is due: held until its row (and orders) let it go
  errorEnCola,      // its ERROR went into the orders (or an earlier run's was found)
  errorSuelto,      // the held ERROR goes unsent (flapping, SMS off, no number)
  cierreHeredado,   // it closes a row an earlier run left open
  recoverDebido,    // the orders of that outage end with its ERROR
  recoverNoDebido,  // they do not (or there was no row left to close)
  recoverEnviado,   // its RECOVER went out
};

// The bound of every wait of the table, in seconds.
constexpr uint64_t kLimiteEspera = 60;

class tEsperas {
 public:
  bool empezada(tTipoEspera t) const { return espera(t).empezada(); }
  // Starts the wait now, unless it has started already.
  void empieza(tTipoEspera t) { espera(t).empieza(); }
  // Its bound has passed (the one place the bound is checked).
  bool vencida(tTipoEspera t) const { return espera(t).cumplida(kLimiteEspera); }
  // Where a wait stands: just started, within its bound, past it (told
  // the first time it is asked so: what happens then is logged once), past
  // it.
  enum class tPlazo { empezada, dentro, recienVencido, vencido };
  static bool sigue(tPlazo p) { return p == tPlazo::empezada || p == tPlazo::dentro; }
  // What `t` waits for was found missing (again): the wait starts unless
  // it has, filaDelError as detrasDeSuTipo did when that one has (a row
  // that first waited behind a recovery of its kind has kept its ERROR
  // waiting since then), and where it stands is returned.
  tPlazo falta(tTipoEspera t) {
    if (!empezada(t)) {
      if (t != tTipoEspera::filaDelError || !empezada(tTipoEspera::detrasDeSuTipo)) {
        empieza(t);
        return tPlazo::empezada;
      }
      espera(t) = espera(tTipoEspera::detrasDeSuTipo);
    }
    if (!vencida(t)) return tPlazo::dentro;
    if (avisadas_[indice(t)]) return tPlazo::vencido;
    avisadas_[indice(t)] = true;
    return tPlazo::recienVencido;
  }

  // Its notifications (the first, then each renotification): whether it
  // has had one, and the monotonic reading (sys::monotonicSeconds) of the
  // last.
  bool notificada() const { return notificada_; }
  uint64_t ultimaNotificacion() const { return ultimaNotificacion_; }
  void notifica(uint64_t ahora) {
    notificada_ = true;
    ultimaNotificacion_ = ahora;
  }
  // Its last notification went out `hace` seconds before the monotonic
  // reading `ahora` (one an earlier run made, known from what it stored).
  // The reading may be younger than `hace`: the difference is taken modulo
  // 2^64, as every comparison with it is.
  void notificadaHace(uint64_t ahora, uint64_t hace) {
    notificada_ = true;
    ultimaNotificacion_ = ahora - hace;
  }
  // Seconds from `hora`, a time stored in a table, to `ahora`, both on the
  // system clock, bounded to [0, periodo]: a clock set back since reads 0
  // (what is due a period after it comes at most one period late), one set
  // forward reads at most the period (what is due comes early, once).
  static uint64_t transcurridoAcotado(time_t ahora, time_t hora, uint64_t periodo) {
    if (ahora <= hora) return 0;
    const uint64_t transcurrido = uint64_t(ahora) - uint64_t(hora);
    return transcurrido < periodo ? transcurrido : periodo;
  }

  // The state of its ERROR and of its RECOVER, changed only by avanza.
  // A held ERROR keeps the waits it has started: held again (a
  // renotification), it is not held longer than its bound in all.
  tEstadoError error() const { return error_; }
  tEstadoRecover recover() const { return recover_; }
  void avanza(tSucesoSms suceso) {
    switch (suceso) {
      case tSucesoSms::errorRetenido:
        error_ = tEstadoError::retenido;
        break;
      case tSucesoSms::errorEnCola:
        // Its RECOVER becomes due (again, after an ERROR left unsent),
        // unless it was sent or is still to be decided.
        error_ = tEstadoError::enCola;
        if (recover_ == tEstadoRecover::noDebido) recover_ = tEstadoRecover::debido;
        break;
      case tSucesoSms::errorSuelto:
        // As it was before it was held.
        if (error_ == tEstadoError::retenido)
          error_ = recover_ == tEstadoRecover::noDebido ? tEstadoError::ninguno : tEstadoError::enCola;
        break;
      case tSucesoSms::cierreHeredado:
        recover_ = tEstadoRecover::porDecidir;
        break;
      case tSucesoSms::recoverDebido:
        recover_ = tEstadoRecover::debido;
        break;
      case tSucesoSms::recoverNoDebido:
        recover_ = tEstadoRecover::noDebido;
        break;
      case tSucesoSms::recoverEnviado:
        recover_ = tEstadoRecover::enviado;
        break;
    }
  }
  // A recovered alarm's RECOVER goes out now: due, and no ERROR of it held.
  bool recoverPorEnviar(bool recuperada) const {
    return recuperada && error_ != tEstadoError::retenido && recover_ == tEstadoRecover::debido;
  }
  // A recovery's RECOVER still waits: for its held ERROR, or for the orders.
  bool recoverPendiente() const {
    return recover_ == tEstadoRecover::porDecidir || error_ == tEstadoError::retenido;
  }

 private:
  static size_t indice(tTipoEspera t) { return static_cast<size_t>(t); }
  tEspera& espera(tTipoEspera t) { return esperas_[indice(t)]; }
  const tEspera& espera(tTipoEspera t) const { return esperas_[indice(t)]; }

  std::array<tEspera, 3> esperas_{};
  std::array<bool, 3> avisadas_{};
  bool notificada_ = false;
  uint64_t ultimaNotificacion_ = 0;
  tEstadoError error_ = tEstadoError::ninguno;
  tEstadoRecover recover_ = tEstadoRecover::noDebido;
};

}  // namespace norva
