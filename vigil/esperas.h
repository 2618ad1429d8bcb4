// The waits of an alarm or a recovery of the alarm controller: each
// measured on the monotonic reading (tEspera) from the first time the thing
// waited for was found missing, each with the one bound kLimiteEspera. The
// table of what each waits for and what happens when its bound passes is
// the header of vigil/controlador_alarmas.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "vigil/espera.h"

namespace norva {

enum class tTipoEspera : size_t { detrasDeSuTipo, filaDelError, ordenesDelCorte };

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

 private:
  static size_t indice(tTipoEspera t) { return static_cast<size_t>(t); }
  tEspera& espera(tTipoEspera t) { return esperas_[indice(t)]; }
  const tEspera& espera(tTipoEspera t) const { return esperas_[indice(t)]; }

  std::array<tEspera, 3> esperas_{};
  std::array<bool, 3> avisadas_{};
};

}  // namespace norva
