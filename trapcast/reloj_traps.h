// The sender's own clock: whole seconds that start at the wall-clock time
// read at the run's first reading and move on with the monotonic reading.
// Every period the state machine measures (threshold, time between sends,
// retry window) is measured on it, so a step of the wall clock neither
// stretches nor shortens one. The saved state holds wall-clock times: a
// time of this clock is turned into one when saved and back when taken up.
#pragma once
#include <cstdint>
#include <ctime>

namespace norva {

class tRelojTraps {
 public:
  // The time now on this clock.
  time_t ahora() const;
  // A time of this clock as the wall clock tells it now; 0 (never) stays 0.
  time_t aPared(time_t t) const;
  // A wall-clock time, no later than the wall clock now, on this clock; 0
  // (never) stays 0, and nothing before it.
  time_t dePared(time_t pared) const;

 private:
  mutable bool iniciado_ = false;
  mutable time_t origenPared_ = 0;
  mutable uint64_t origenMonotono_ = 0;
};

}  // namespace norva
