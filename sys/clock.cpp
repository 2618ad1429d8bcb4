/*
 * Implements the program's clock and sleeps. Each public call uses the matching test hook when one
 * is set, else a sped-up variant when HEADEND_TIME_SCALE gave a factor other than 1, else the
 * system call. Both hook sets live in function-local statics. setClockHooks replaces the whole
 * set, so a member left empty returns to the default. The serial line's waits and sleeps have
 * their own hooks.
 */
#include "sys/clock.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>

namespace sys {
namespace {

ClockHooks& hooks() {
  static ClockHooks h;
  return h;
}

LineHooks& lineHooks() {
  static LineHooks h;
  return h;
}

double scale() { return timeScale(); }

constexpr uint64_t kMinimumInputWaitMicros = 1000;

struct timeval realTimeOfDay() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv;
}

// With a time scale, the clock runs fast from the moment it was first read.
struct timeval scaledTimeOfDay() {
  // Anchored at the first call: at scale 10, a real 3 s after it reads as 30 s after the anchor,
  // so the clock starts at the true time and only then runs fast.
  static const struct timeval anchor = realTimeOfDay();
  struct timeval real = realTimeOfDay();
  double elapsed = double(real.tv_sec - anchor.tv_sec) + double(real.tv_usec - anchor.tv_usec) / 1e6;
  double fast = double(anchor.tv_sec) + double(anchor.tv_usec) / 1e6 + elapsed * scale();
  struct timeval tv;
  tv.tv_sec = time_t(fast);
  tv.tv_usec = suseconds_t((fast - double(tv.tv_sec)) * 1e6);
  return tv;
}

uint64_t realMonotonicMicros() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// With a time scale, the monotonic reading runs fast like the clock.
uint64_t scaledMonotonicMicros() {
  // The difference is taken before it is scaled, so the real clock's large origin is never
  // multiplied.
  static const uint64_t anchor = realMonotonicMicros();
  return anchor + uint64_t(double(realMonotonicMicros() - anchor) * scale());
}

void realSleep(uint64_t micros) {
  struct timespec ts;
  ts.tv_sec = time_t(micros / 1000000u);
  ts.tv_nsec = long(micros % 1000000u) * 1000L;
  // nanosleep leaves the time still to sleep in ts, so after a signal the sleep goes on for the
  // rest only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

short realWaitInput(int fd, uint64_t micros) {
  struct pollfd p;
  p.fd = fd;
  p.events = POLLIN;
  // A signal does not end the wait: it goes on for the time left.
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const uint64_t real = realInputWaitMicros(micros, scale());
  uint64_t left = real;
  for (;;) {
    p.revents = 0;
    struct timespec ts;
    ts.tv_sec = time_t(left / 1000000u);
    ts.tv_nsec = long(left % 1000000u) * 1000L;
    // The wait length is already real time, so the time spent is measured on the unscaled
    // monotonic clock.
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return POLLERR;
    struct timespec at;
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    const int64_t spent = (int64_t(at.tv_sec) - int64_t(start.tv_sec)) * 1000000 +
                           (int64_t(at.tv_nsec) - int64_t(start.tv_nsec)) / 1000;
    if (spent >= int64_t(real)) return 0;
    // A negative difference counts as nothing spent, so `left` never grows past the full wait.
    left = real - uint64_t(spent < 0 ? 0 : spent);
  }
}

}  // namespace

double parseTimeScale(const char* v) {
  if (v == nullptr) return 1.0;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  // Text without a number, or a value below 1 or above 1e6, gives 1: "0.5" reads as 1, "20" reads
  // as 20.
  return (end != v && d >= 1.0 && d <= 1e6) ? d : 1.0;
}

double timeScale() {
  static const double s = parseTimeScale(std::getenv(kTimeScaleVariable));
  return s;
}

uint64_t realInputWaitMicros(uint64_t micros, double s) {
  // For example, 1 s nominal at scale 1000 scales to 1 ms, but the floor is a tenth, 100 ms. For
  // 500 µs nominal the floor is the nominal wait itself, since 1 ms would be longer.
  const uint64_t scaled = s > 1.0 ? uint64_t(double(micros) / s) : micros;
  const uint64_t tenth = micros / 10 > kMinimumInputWaitMicros ? micros / 10 : kMinimumInputWaitMicros;
  const uint64_t floor = micros < tenth ? micros : tenth;
  return scaled < floor ? floor : scaled;
}

short waitInput(int fd, uint64_t micros) {
  if (lineHooks().waitInput) return lineHooks().waitInput(fd, micros);
  return realWaitInput(fd, micros);
}

struct timeval timeOfDay() {
  if (hooks().timeOfDay) return hooks().timeOfDay();
  if (scale() != 1.0) return scaledTimeOfDay();
  return realTimeOfDay();
}

time_t now() { return timeOfDay().tv_sec; }

uint64_t monotonicMicros() {
  if (hooks().monotonic) return hooks().monotonic();
  if (scale() != 1.0) return scaledMonotonicMicros();
  return realMonotonicMicros();
}

uint64_t monotonicSeconds() { return monotonicMicros() / 1000000u; }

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
void clearClockHooks() {
  hooks() = ClockHooks();
  lineHooks() = LineHooks();
}

void setLineHooks(const LineHooks& h) { lineHooks() = h; }

void lineSleepMicros(uint64_t micros) {
  if (lineHooks().sleep) {
    lineHooks().sleep(micros);
    return;
  }
  realSleep(scale() != 1.0 ? uint64_t(double(micros) / scale()) : micros);
}

}  // namespace sys
