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
  // A time of this clock as the wall clock tells it now, by the wall clock's
  // offset rounded to whole seconds (the same at every moment while the wall
  // clock is not set); 0 (never) stays 0.
  time_t aPared(time_t t) const;
  // A wall-clock time, no later than the wall clock now, on this clock; 0
  // (never) stays 0, and nothing before it.
  time_t dePared(time_t pared) const;

 private:
  // The time now on this clock, in microseconds.
  int64_t ahoraMicros() const;
  // Whole seconds the wall clock stands ahead of this clock (behind when
  // negative): 0 until the wall clock is set.
  time_t desfase() const;

  mutable bool iniciado_ = false;
  mutable int64_t origenPared_ = 0;     // microseconds of the wall clock at the origin
  mutable uint64_t origenMonotono_ = 0;  // microseconds of the monotonic reading then
};

}  // namespace norva
