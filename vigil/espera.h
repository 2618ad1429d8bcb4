// A wait of the alarm controller, measured on the monotonic reading: the
// scheduler setting the system clock from a module neither stretches a wait
// nor ends it at once.
#pragma once
#include <cstdint>

#include "sys/clock.h"

namespace norva {

class tEspera {
 public:
  bool empezada() const { return empezada_; }
  // Starts the wait now, unless it has started already.
  void empieza() {
    if (empezada_) return;
    empezada_ = true;
    desde_ = sys::monotonicSeconds();
  }
  // Starts it again now, whether or not it had started.
  void reinicia() {
    empezada_ = false;
    empieza();
  }
  // Seconds since it started; 0 when it has not.
  uint64_t segundos() const { return empezada_ ? sys::monotonicSeconds() - desde_ : 0; }
  // Started at least `limite` seconds ago.
  bool cumplida(uint64_t limite) const { return empezada_ && segundos() >= limite; }

 private:
  bool empezada_ = false;
  uint64_t desde_ = 0;
};

}  // namespace norva
