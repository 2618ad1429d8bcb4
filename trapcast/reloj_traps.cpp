#include "trapcast/reloj_traps.h"

#include "sys/clock.h"

namespace norva {

time_t tRelojTraps::ahora() const {
  const uint64_t monotono = sys::monotonicSeconds();
  if (!iniciado_) {
    iniciado_ = true;
    origenPared_ = sys::now();
    origenMonotono_ = monotono;
  }
  return origenPared_ + time_t(monotono - origenMonotono_);
}

time_t tRelojTraps::aPared(time_t t) const {
  if (t == 0) return 0;
  const time_t desfase = sys::now() - ahora();
  return t + desfase;
}

time_t tRelojTraps::dePared(time_t pared) const {
  if (pared <= 0) return 0;
  const time_t t = pared - (sys::now() - ahora());
  return t > 0 ? t : 0;
}

}  // namespace norva
