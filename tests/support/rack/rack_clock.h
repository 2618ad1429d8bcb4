// A fake clock that drives a simulated rack as well: the rack's delays
// (Fault::delayMs) run on it, and every input wait of the code under test
// lets the rack settle first, so that whatever the rack has to send by the
// fake time is on the line when the code looks. Byte timeouts and pauses then
// cost no real time, and the outcome does not depend on the machine's speed.
// The rack follows the monotonic reading: a test may step the wall clock
// alone (stepWall) without moving the rack's delays.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "fake_clock.h"
#include "rack/sim_rack.h"

namespace rack {

class RackClock : public testsupport::FakeClock {
 public:
  // `rack` must be started and outlive the clock.
  explicit RackClock(SimRack& rack, time_t start = 1700000000);
  ~RackClock();  // the rack goes back to the wall clock

  // Lets the rack catch up with the clock (after advance() or set(), say):
  // what it has to send by now is on the line when this returns.
  void settle();

 private:
  SimRack& rack_;
  std::atomic<uint64_t> published_;  // the fake monotonic time as the rack's thread reads it
};

}  // namespace rack
