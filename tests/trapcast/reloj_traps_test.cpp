// The sender's own clock on a fake clock: it moves with the monotonic
// reading whatever the wall clock does, and its times turn into wall-clock
// times and back by the wall clock's offset at that moment.
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "trapcast/reloj_traps.h"

namespace {

TEST(RelojTraps, StepsOfTheWallClockMoveOnlyTheWallTimes) {
  const time_t inicio = 1700000000;
  for (const int64_t paso : {int64_t(-3600), int64_t(86400), int64_t(-366) * 86400}) {
    SCOPED_TRACE(paso);
    testsupport::FakeClock reloj(inicio);
    norva::tRelojTraps r;
    EXPECT_EQ(r.ahora(), inicio);
    reloj.advance(10);
    reloj.stepWall(paso);
    reloj.advance(5);
    EXPECT_EQ(r.ahora(), inicio + 15);
    // A time of the sender's clock saved and taken up again in the same run.
    EXPECT_EQ(r.aPared(inicio + 10), inicio + 10 + paso);
    EXPECT_EQ(r.dePared(inicio + 10 + paso), inicio + 10);
    // Never stays never.
    EXPECT_EQ(r.aPared(0), 0);
    EXPECT_EQ(r.dePared(0), 0);
  }
}

}  // namespace
