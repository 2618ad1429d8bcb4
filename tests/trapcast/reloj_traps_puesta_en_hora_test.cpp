// The board starts with its clock near 1970 until it is set from a module
// or by hand, decades ahead (or back from a date set wrong): the sender's
// times turn into the set wall-clock times to the second, however large
// the step.
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "trapcast/reloj_traps.h"

namespace {

TEST(RelojTrapsPuestaEnHora, AStepOfDecadesMovesTheWallTimesByExactlyThatStep) {
  const struct {
    time_t arranque;  // the wall clock at the run's first reading
    int64_t paso;     // the setting of the wall clock, in seconds
  } casos[] = {
      {1000, int64_t(1700000000) - 1000},       // set from 1970 to 2023
      {1000, int64_t(2000000000) - 1000},       // to 2033
      {2000000000, int64_t(1700000000) - 2000000000},  // back from 2033 to 2023
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.paso);
    testsupport::FakeClock reloj(c.arranque);
    norva::tRelojTraps r;
    const time_t t = r.ahora();
    reloj.advance(30);
    reloj.stepWall(c.paso);
    EXPECT_EQ(r.aPared(t), t + c.paso);
    EXPECT_EQ(r.dePared(t + c.paso), t);
    EXPECT_EQ(r.ahora(), t + 30) << "the sender's own clock does not jump";
  }
}

}  // namespace
