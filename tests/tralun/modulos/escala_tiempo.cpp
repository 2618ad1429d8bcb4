// The bus library keeps its own clock: its pause after every exchange and its
// byte timeouts run ten times faster in these tests. The module code's own
// pauses are seen through testsupport::FakeClock.
#include <cstdlib>

namespace {
const bool kEscala = [] {
  setenv("HEADEND_TIME_SCALE", "10", 0);
  return true;
}();
}  // namespace
