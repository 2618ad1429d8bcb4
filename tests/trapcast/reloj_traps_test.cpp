// The sender's own clock on a fake clock: it moves with the monotonic
// reading whatever the wall clock does, and its times turn into wall-clock
// times and back by the wall clock's offset at that moment.
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "sys/clock.h"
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

// The wall clock set to a time that is not a whole second away from the
// monotonic reading (as a clock set from a module is): while it is not set
// again, a time of the sender's clock turns into one wall-clock time at
// every moment, so the saved state holds the same times from one save to the
// next and is not written again for them.
TEST(RelojTraps, AWallTimeStaysTheSameWhileTheClockIsNotSet) {
  for (const int64_t fraccion : {int64_t(300000), int64_t(500000), int64_t(-700000)}) {
    SCOPED_TRACE(fraccion);
    testsupport::FakeClock reloj(1700000000);
    reloj.stepWallMicros(fraccion);
    norva::tRelojTraps r;
    const time_t t = r.ahora();
    const time_t pared = r.aPared(t);
    for (int i = 0; i < 8; ++i) {
      sys::sleepMillis(250);
      EXPECT_EQ(r.aPared(t), pared) << i;
      EXPECT_EQ(r.dePared(pared), t) << i;
    }
  }
}

}  // namespace
