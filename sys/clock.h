// The clock and the sleeps seen by the system's code.
//
// All code reads the time and sleeps through these functions, never through
// time(), gettimeofday(), sleep() or usleep() directly, so that every
// specified pause and timeout is kept in production while tests stay fast:
//
//  - In-process tests install a ClockHooks (see ScopedClockHooks in the test
//    support) to read a fake clock and to record the sleeps instead of waiting.
//  - Tests that run a whole program set HEADEND_TIME_SCALE=N (N > 1): the
//    program's clock then runs N times faster than the wall clock and every
//    sleep lasts 1/N of its nominal time, so timers and sleeps stay consistent.
// Production sets neither and gets the plain system calls.
//
// A serial line's own timing (a receive timeout, the bus's pause after an
// answer) goes through waitInput() and lineSleepMicros(), so a fake clock
// drives it as well; it counts these apart from the program's own pauses.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <sys/time.h>

namespace sys {

constexpr const char* kTimeScaleVariable = "HEADEND_TIME_SCALE";

// Seconds since the epoch.
time_t now();
// Seconds and microseconds since the epoch.
struct timeval timeOfDay();

// A monotonic reading in microseconds from an arbitrary origin: it never
// steps when the system clock is set (the scheduler sets it from a module),
// so waits and bounds measured on it keep their length. Sped up by
// HEADEND_TIME_SCALE like the clock; a fake clock drives it through
// ClockHooks::monotonic.
uint64_t monotonicMicros();
// The same reading in whole seconds.
uint64_t monotonicSeconds();

// Pauses of the given nominal length.
void sleepSeconds(unsigned seconds);
void sleepMillis(unsigned millis);
void sleepMicros(uint64_t micros);

// Waits up to `micros` (nominal) until `fd` has input, an error or a
// hang-up, without reading. Returns poll()'s events for fd (POLLIN, POLLERR,
// POLLHUP, POLLNVAL), POLLERR when poll() itself fails, and 0 when the wait
// ran out; a signal does not end it. With a time scale the real wait is
// shortened like a sleep, but never below a tenth of the nominal wait nor
// below 1 ms (or the nominal wait when shorter): a fast run does not poll in
// a tight loop, and a peer on a slow machine (an emulated board) still has
// time to answer.
short waitInput(int fd, uint64_t micros);

// A pause that is part of a serial line's timing: a sleep like
// sleepMicros(), which a fake clock counts apart from the program's pauses.
void lineSleepMicros(uint64_t micros);

// The speed-up factor of HEADEND_TIME_SCALE, read once (1 when unset).
double timeScale();
// The factor that a value of HEADEND_TIME_SCALE gives: a number from 1 to
// 1e6, anything else (or NULL) 1.
double parseTimeScale(const char* value);
// The real length of an input wait of `micros` at `scale` (see waitInput).
uint64_t realInputWaitMicros(uint64_t micros, double scale);

// Replacement of the clock and of the sleeps, for tests. Any member left empty
// keeps the default behaviour.
struct ClockHooks {
  std::function<struct timeval()> timeOfDay;
  std::function<void(uint64_t micros)> sleep;
  std::function<uint64_t()> monotonic;
};
void setClockHooks(const ClockHooks& hooks);
// Also clears the line hooks.
void clearClockHooks();

// Replacement of the line's waits, for tests: a fake clock looks for input
// without waiting and, when there is none, moves its time on by the wait.
// Members left empty keep the real waits.
struct LineHooks {
  std::function<short(int fd, uint64_t micros)> waitInput;
  std::function<void(uint64_t micros)> sleep;
};
void setLineHooks(const LineHooks& hooks);

}  // namespace sys
