/*
 * Decides when a failed database step may run again: at once after a lock, otherwise once
 * `periodo_` monotonic seconds have passed.
 */
#include "tralun/ritmo_reintento.h"

#include "sys/clock.h"

namespace norva_modules {

bool tRitmoReintento::toca() const {
  return !intentadoAlgunaVez_ || porBloqueo_ || sys::monotonicSeconds() - ultimoIntento_ >= periodo_;
}

void tRitmoReintento::intentado(bool porBloqueo) {
  intentadoAlgunaVez_ = true;
  porBloqueo_ = porBloqueo;
  ultimoIntento_ = sys::monotonicSeconds();
}

}  // namespace norva_modules
