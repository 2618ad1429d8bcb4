// The bus library's byte timeouts run twenty times faster in these tests, so
// that a silent module costs a fraction of a second. The headend's own pauses
// are seen through testsupport::FakeClock.
#include <cstdlib>

namespace {
const bool kEscala = [] {
  setenv("HEADEND_TIME_SCALE", "20", 0);
  return true;
}();
}  // namespace
