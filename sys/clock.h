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

// Pauses of the given nominal length.
void sleepSeconds(unsigned seconds);
void sleepMillis(unsigned millis);
void sleepMicros(uint64_t micros);

// Replacement of the clock and of the sleeps, for tests. Any member left empty
// keeps the default behaviour.
struct ClockHooks {
  std::function<struct timeval()> timeOfDay;
  std::function<void(uint64_t micros)> sleep;
};
void setClockHooks(const ClockHooks& hooks);
void clearClockHooks();

}  // namespace sys
