// The waits of an alarm or a recovery of the alarm controller: which of its
// SMS is held (its ERROR, its RECOVER), and since when each thing it waits
// for has been found missing, measured on the monotonic reading (tEspera),
// each with the one bound kLimiteEspera. The table of what each waits for
// and what happens when its bound passes is the header of
// vigil/controlador_alarmas.h; tControladorAlarmas::avanzaEsperas advances
// them once a cycle.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "vigil/espera.h"

namespace norva {

// What an alarm or recovery waits for.
enum class tTipoEspera : size_t { detrasDeSuTipo, filaDelError, ordenesDelCorte };

// Which SMS of an alarm is held: its ERROR (behind its row, and for a
// continued row behind the orders of its outage), its RECOVER (behind its
// ERROR; a leftover row's closing behind the orders of its outage).
enum class tSmsRetenido : size_t { error, recuperacion };

// The bound of every wait of the table, in seconds.
constexpr uint64_t kLimiteEspera = 60;

class tEsperas {
 public:
  bool empezada(tTipoEspera t) const { return espera(t).empezada(); }
  // Starts the wait now, unless it has started already.
  void empieza(tTipoEspera t) { espera(t).empieza(); }
  // Starts the wait as `desde` started, when that one has (else now),
  // unless it has started already.
  void empiezaDesde(tTipoEspera t, tTipoEspera desde) {
    if (empezada(t)) return;
    if (empezada(desde))
      espera(t) = espera(desde);
    else
      empieza(t);
  }
  // Its bound has passed.
  bool vencida(tTipoEspera t) const { return espera(t).cumplida(kLimiteEspera); }
  // True the first time it is asked once the bound has passed: what
  // happens then is told once.
  bool recienVencida(tTipoEspera t) {
    if (!vencida(t) || avisadas_[indice(t)]) return false;
    avisadas_[indice(t)] = true;
    return true;
  }

  // Whether the SMS is held, and holding or letting it go. A held SMS keeps
  // the waits it has started: held again (a renotification), it is not
  // held longer than its bound in all.
  bool retenido(tSmsRetenido s) const { return retenidos_[static_cast<size_t>(s)]; }
  void retiene(tSmsRetenido s, bool si = true) { retenidos_[static_cast<size_t>(s)] = si; }
  void suelta(tSmsRetenido s) { retiene(s, false); }

 private:
  static size_t indice(tTipoEspera t) { return static_cast<size_t>(t); }
  tEspera& espera(tTipoEspera t) { return esperas_[indice(t)]; }
  const tEspera& espera(tTipoEspera t) const { return esperas_[indice(t)]; }

  std::array<tEspera, 3> esperas_{};
  std::array<bool, 3> avisadas_{};
  std::array<bool, 2> retenidos_{};
};

}  // namespace norva
