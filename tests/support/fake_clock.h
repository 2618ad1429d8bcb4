// A fake clock for in-process tests: the code's clock reads `now`, and every
// sleep is recorded and advances the clock instead of waiting. The pauses
// that belong to a serial line's timing (sys::lineSleepMicros: the bus's pause
// after an answer) advance it too and are recorded apart (linePauses()).
//
// Waits for input (sys::waitInput: the bus's byte timeouts) stay real until
// the test calls driveInputWaits(): from then on such a wait looks at the
// descriptor without waiting and moves the clock on in steps of 10 ms until
// input comes or its length has passed (then it is recorded). A peer answering from another thread has
// to settle before each look (rack::RackClock does this for the simulated
// rack), which is why the fake clock does not take these waits on its own.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

namespace testsupport {

class FakeClock {
 public:
  // The monotonic reading starts at `monotonicStart` seconds: by default far
  // from the wall clock, so that no code can mix them up unseen; a test of a
  // start near the reading's origin gives 0.
  static constexpr uint64_t kMonotonicStart = 1000;
  explicit FakeClock(time_t start = 1700000000, uint64_t monotonicStart = kMonotonicStart);
  ~FakeClock();  // restores the real clock and sleeps
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  time_t now() const { return time_t(micros_ / 1000000u); }
  // Sets the wall clock only, as a program that sets the system clock does:
  // the monotonic reading does not move.
  void set(time_t t) { micros_ = uint64_t(t) * 1000000u; }
  // Steps the wall clock only, back (negative) or forward.
  void stepWall(int64_t seconds) { stepWallMicros(seconds * 1000000); }
  // The same by a step that need not be whole seconds.
  void stepWallMicros(int64_t micros) { micros_ = uint64_t(int64_t(micros_) + micros); }
  // Time passes: the wall clock and the monotonic reading move on together.
  void advance(uint64_t seconds) { pass(seconds * 1000000u); }

  // Every sleep, in microseconds, in the order the code asked for them.
  const std::vector<uint64_t>& sleeps() const { return sleeps_; }
  void clearSleeps() { sleeps_.clear(); }
  // The sleeps of whole seconds, in seconds.
  std::vector<uint64_t> sleepSeconds() const;

  // Every line pause, in microseconds.
  const std::vector<uint64_t>& linePauses() const { return linePauses_; }
  // Every input wait that ran out, in microseconds.
  const std::vector<uint64_t>& inputWaits() const { return inputWaits_; }
  // Micros of fake time spent in input waits that ran out.
  uint64_t inputWaitMicros() const;

  // Input waits run on this clock from now on. `settle`, when given, is
  // called before each look at the descriptor, that is after each step of
  // the clock: a peer in another thread settles
  // there, so that what it has to send by now is on the line.
  void driveInputWaits(std::function<void()> settle = nullptr);
  // The step by which a driven input wait moves the clock on.
  static constexpr uint64_t kInputWaitStepMicros = 10000;

  // The fake time in microseconds since the epoch.
  uint64_t micros() const { return micros_; }
  // The fake monotonic reading (sys::monotonicMicros), in microseconds.
  uint64_t monotonicMicros() const { return mono_; }

  // Called after every sleep, once it is recorded and the clock has moved on:
  // a test can change the world at a chosen point of the code's waits.
  void onSleep(std::function<void()> f) { onSleep_ = std::move(f); }

 private:
  void setLineHooks(bool inputWaits);
  void pass(uint64_t us) {
    micros_ += us;
    mono_ += us;
  }

  uint64_t micros_;
  uint64_t mono_;
  std::vector<uint64_t> sleeps_;
  std::vector<uint64_t> linePauses_;
  std::vector<uint64_t> inputWaits_;
  std::function<void()> onSleep_;
  std::function<void()> settle_;
};

}  // namespace testsupport
