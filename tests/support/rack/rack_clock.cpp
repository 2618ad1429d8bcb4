#include "rack/rack_clock.h"

namespace rack {

RackClock::RackClock(SimRack& rack, time_t start) : FakeClock(start), rack_(rack), published_(monotonicMicros()) {
  rack_.followClock([this] { return published_.load(); });
  driveInputWaits([this] { settle(); });
  onSleep([this] { settle(); });
}

RackClock::~RackClock() {
  rack_.settle();
  rack_.followClock(nullptr);
}

void RackClock::settle() {
  published_ = monotonicMicros();
  rack_.settle();  // a rack that does not settle shows in what the test sees
}

}  // namespace rack
