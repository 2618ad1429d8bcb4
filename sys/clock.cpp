#include "sys/clock.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace sys {
namespace {

ClockHooks& hooks() {
  static ClockHooks h;
  return h;
}

// Speed-up factor from HEADEND_TIME_SCALE (1 when unset or invalid).
double scale() {
  static const double s = [] {
    const char* v = std::getenv(kTimeScaleVariable);
    if (v == nullptr) return 1.0;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    return (end != v && d >= 1.0 && d <= 1e6) ? d : 1.0;
  }();
  return s;
}

struct timeval realTimeOfDay() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv;
}

// With a time scale, the clock runs fast from the moment it was first read.
struct timeval scaledTimeOfDay() {
  static const struct timeval anchor = realTimeOfDay();
  struct timeval real = realTimeOfDay();
  double elapsed = double(real.tv_sec - anchor.tv_sec) + double(real.tv_usec - anchor.tv_usec) / 1e6;
  double fast = double(anchor.tv_sec) + double(anchor.tv_usec) / 1e6 + elapsed * scale();
  struct timeval tv;
  tv.tv_sec = time_t(fast);
  tv.tv_usec = suseconds_t((fast - double(tv.tv_sec)) * 1e6);
  return tv;
}

void realSleep(uint64_t micros) {
  struct timespec ts;
  ts.tv_sec = time_t(micros / 1000000u);
  ts.tv_nsec = long(micros % 1000000u) * 1000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

struct timeval timeOfDay() {
  if (hooks().timeOfDay) return hooks().timeOfDay();
  if (scale() != 1.0) return scaledTimeOfDay();
  return realTimeOfDay();
}

time_t now() { return timeOfDay().tv_sec; }

void sleepMicros(uint64_t micros) {
  if (hooks().sleep) {
    hooks().sleep(micros);
    return;
  }
  realSleep(scale() != 1.0 ? uint64_t(double(micros) / scale()) : micros);
}

void sleepSeconds(unsigned seconds) { sleepMicros(uint64_t(seconds) * 1000000u); }
void sleepMillis(unsigned millis) { sleepMicros(uint64_t(millis) * 1000u); }

void setClockHooks(const ClockHooks& h) { hooks() = h; }
void clearClockHooks() { hooks() = ClockHooks(); }

}  // namespace sys
