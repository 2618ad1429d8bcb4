#include "fake_clock.h"

#include <poll.h>

#include "sys/clock.h"

namespace testsupport {

FakeClock::FakeClock(time_t start, uint64_t monotonicStart)
    : micros_(uint64_t(start) * 1000000u), mono_(monotonicStart * 1000000u) {
  sys::ClockHooks h;
  h.timeOfDay = [this] {
    struct timeval tv;
    tv.tv_sec = time_t(micros_ / 1000000u);
    tv.tv_usec = suseconds_t(micros_ % 1000000u);
    return tv;
  };
  h.monotonic = [this] { return mono_; };
  h.sleep = [this](uint64_t us) {
    sleeps_.push_back(us);
    pass(us);
    if (onSleep_) onSleep_();
  };
  sys::setClockHooks(h);
  setLineHooks(false);
}

void FakeClock::setLineHooks(bool inputWaits) {
  sys::LineHooks l;
  l.sleep = [this](uint64_t us) {
    linePauses_.push_back(us);
    pass(us);
    if (settle_) settle_();
  };
  if (inputWaits)
    l.waitInput = [this](int fd, uint64_t us) -> short {
      // The time passes in steps, each followed by a settle and a look, so
      // that input a peer sends part of the way into a long wait ends it
      // there, as on a real line.
      uint64_t waited = 0;
      for (;;) {
        if (settle_) settle_();
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) return p.revents;
        if (waited >= us) break;
        const uint64_t step = us - waited < kInputWaitStepMicros ? us - waited : kInputWaitStepMicros;
        pass(step);
        waited += step;
      }
      inputWaits_.push_back(us);
      return 0;
    };
  sys::setLineHooks(l);
}

void FakeClock::driveInputWaits(std::function<void()> settle) {
  settle_ = std::move(settle);
  setLineHooks(true);
}

FakeClock::~FakeClock() { sys::clearClockHooks(); }

uint64_t FakeClock::inputWaitMicros() const {
  uint64_t total = 0;
  for (uint64_t us : inputWaits_) total += us;
  return total;
}

std::vector<uint64_t> FakeClock::sleepSeconds() const {
  std::vector<uint64_t> out;
  for (uint64_t us : sleeps_)
    if (us % 1000000u == 0) out.push_back(us / 1000000u);
  return out;
}

}  // namespace testsupport
