#include "trapcast/reloj_traps.h"

#include "sys/clock.h"

namespace norva {
namespace {

int64_t paredMicros() {
  const struct timeval tv = sys::timeOfDay();
  return int64_t(tv.tv_sec) * 1000000 + int64_t(tv.tv_usec);
}

}  // namespace

int64_t tRelojTraps::ahoraMicros() const {
  const uint64_t monotono = sys::monotonicMicros();
  if (!iniciado_) {
    iniciado_ = true;
    origenPared_ = paredMicros();
    origenMonotono_ = monotono;
  }
  return origenPared_ + int64_t(monotono - origenMonotono_);
}

time_t tRelojTraps::ahora() const { return time_t(ahoraMicros() / 1000000); }

time_t tRelojTraps::desfase() const {
  // Both readings in microseconds: while the wall clock is not set their
  // difference stays what it was at the origin (0), whatever part of a
  // second each clock stands at, and rounds to the same whole seconds.
  const int64_t propio = ahoraMicros();
  const int64_t d = paredMicros() - propio;
  return time_t(d >= 0 ? (d + 500000) / 1000000 : -((-d + 500000) / 1000000));
}

time_t tRelojTraps::aPared(time_t t) const {
  if (t == 0) return 0;
  return t + desfase();
}

time_t tRelojTraps::dePared(time_t pared) const {
  if (pared <= 0) return 0;
  const time_t t = pared - desfase();
  return t > 0 ? t : 0;
}

}  // namespace norva
