// A fake clock for in-process tests: the code's clock reads `now`, and every
// sleep is recorded and advances the clock instead of waiting.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace testsupport {

class FakeClock {
 public:
  explicit FakeClock(time_t start = 1700000000);
  ~FakeClock();  // restores the real clock and sleeps
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  time_t now() const { return time_t(micros_ / 1000000u); }
  void set(time_t t) { micros_ = uint64_t(t) * 1000000u; }
  void advance(uint64_t seconds) { micros_ += seconds * 1000000u; }

  // Every sleep, in microseconds, in the order the code asked for them.
  const std::vector<uint64_t>& sleeps() const { return sleeps_; }
  void clearSleeps() { sleeps_.clear(); }
  // The sleeps of whole seconds, in seconds.
  std::vector<uint64_t> sleepSeconds() const;

  // Called after every sleep, once it is recorded and the clock has moved on:
  // a test can change the world at a chosen point of the code's waits.
  void onSleep(std::function<void()> f) { onSleep_ = std::move(f); }

 private:
  uint64_t micros_;
  std::vector<uint64_t> sleeps_;
  std::function<void()> onSleep_;
};

}  // namespace testsupport
