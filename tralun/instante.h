// A moment of the daemon's own run, on the monotonic clock, from which it
// measures a period: the supervision broadcast, the SI and statistics passes,
// the modules' timers. The scheduler sets the system clock from a module, back
// or forward; a period measured here keeps its length across such a step.
// Times written to rows or compared with rows stay on the system clock.
//
// A moment never marked lies infinitely far back, so whatever waits a period
// from it is due at once: the monotonic reading may start near 0, so no
// reading can stand for "not done yet".
#pragma once
#include <cstdint>
#include <limits>

#include "sys/clock.h"

namespace norva_modules {

class tInstante {
 public:
  // The seconds from a moment never marked.
  static constexpr uint64_t kNunca = std::numeric_limits<uint64_t>::max();

  // Never marked.
  tInstante() = default;
  // This moment.
  static tInstante ahora() {
    tInstante i;
    i.marca();
    return i;
  }

  // The moment is now.
  void marca() {
    marcado_ = true;
    micros_ = sys::monotonicMicros();
  }
  bool marcado() const { return marcado_; }

  // Whole seconds from `antes` to this moment (the time between them,
  // rounded down: a period of whole seconds is never shorter than it reads,
  // so that a time written to a row one period after another is at least
  // that many seconds later); kNunca when either was never marked.
  uint64_t segundosDesde(const tInstante& antes) const {
    if (!marcado_ || !antes.marcado_) return kNunca;
    return micros_ >= antes.micros_ ? (micros_ - antes.micros_) / 1000000u : 0;
  }
  // Whole seconds from this moment to now; kNunca when never marked.
  uint64_t segundos() const { return ahora().segundosDesde(*this); }
  // More than `s` seconds have passed since this moment (or it was never marked).
  bool pasaronMasDe(uint64_t s) const { return segundos() > s; }
  // At least `s` seconds have passed since this moment (or it was never marked).
  bool pasaronAlMenos(uint64_t s) const { return segundos() >= s; }

 private:
  bool marcado_ = false;
  uint64_t micros_ = 0;  // monotonic microseconds
};

}  // namespace norva_modules
