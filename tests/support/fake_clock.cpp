#include "fake_clock.h"

#include "sys/clock.h"

namespace testsupport {

FakeClock::FakeClock(time_t start) : micros_(uint64_t(start) * 1000000u) {
  sys::ClockHooks h;
  h.timeOfDay = [this] {
    struct timeval tv;
    tv.tv_sec = time_t(micros_ / 1000000u);
    tv.tv_usec = suseconds_t(micros_ % 1000000u);
    return tv;
  };
  h.sleep = [this](uint64_t us) {
    sleeps_.push_back(us);
    micros_ += us;
    if (onSleep_) onSleep_();
  };
  sys::setClockHooks(h);
}

FakeClock::~FakeClock() { sys::clearClockHooks(); }

std::vector<uint64_t> FakeClock::sleepSeconds() const {
  std::vector<uint64_t> out;
  for (uint64_t us : sleeps_)
    if (us % 1000000u == 0) out.push_back(us / 1000000u);
  return out;
}

}  // namespace testsupport
