#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake_clock.h"
#include "log_capture.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "temp_root.h"

TEST(Paths, FixedPathsAreUnchangedWithoutRootAndRootedUnderIt) {
  sys::setRoot("");
  EXPECT_EQ(sys::path("/dev/tralun"), "/dev/tralun");
  EXPECT_EQ(sys::path("/tmp/ucontrol/xml/ci.xml"), "/tmp/ucontrol/xml/ci.xml");
  {
    testsupport::TempRoot root;
    EXPECT_EQ(sys::path("/dev/tralun"), root.dir() + "/dev/tralun");
    EXPECT_EQ(sys::path("relative/file"), "relative/file");
  }
  EXPECT_EQ(sys::path("/etc/x.zeltz"), "/etc/x.zeltz");
  sys::setRoot("/some/root//");
  EXPECT_EQ(sys::path("/dev/tralun"), "/some/root/dev/tralun");
  sys::setRoot("");
}

// Read once: the environment variable no longer moves the mapping (see the
// process tests for a program that clears its environment).
TEST(Paths, TheRootIsNotReadAgainFromTheEnvironment) {
  testsupport::TempRoot root;
  ::setenv(sys::kRootVariable, "/elsewhere", 1);
  EXPECT_EQ(sys::path("/dev/tralun"), root.dir() + "/dev/tralun");
}

TEST(Clock, TimeScaleAndTheRealLengthOfAnInputWait) {
  const struct {
    const char* value;
    double scale;
  } escalas[] = {{nullptr, 1}, {"1", 1}, {"4", 4}, {"100", 100}, {"0.5", 1}, {"abc", 1}, {"1e9", 1}};
  for (const auto& e : escalas) EXPECT_EQ(sys::parseTimeScale(e.value), e.scale) << (e.value ? e.value : "NULL");
  // Shortened by the scale but never below a tenth of the wait nor below
  // 1 ms; a shorter wait is kept.
  const struct {
    uint64_t nominal;
    double scale;
    uint64_t real;
  } esperas[] = {{10000, 1, 10000},   {10000, 4, 2500},     {10000, 100, 1000},     {500, 100, 500},
                 {0, 100, 0},         {1000000, 4, 250000}, {1000000, 100, 100000}, {2000000, 1000, 200000},
                 {20000, 100, 2000}};
  for (const auto& e : esperas)
    EXPECT_EQ(sys::realInputWaitMicros(e.nominal, e.scale), e.real) << e.nominal << " at " << e.scale;
}

// A signal caught during an input wait does not end it early (a bus receive
// would take that for its timeout); input ends it at once.
TEST(Clock, InputWaitOutlastsASignalAndEndsOnInput) {
  struct sigaction accion {}, antes {};
  accion.sa_handler = [](int) {};
  sigemptyset(&accion.sa_mask);
  accion.sa_flags = 0;  // no restart: ppoll returns EINTR
  ASSERT_EQ(::sigaction(SIGUSR2, &accion, &antes), 0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pthread_t yo = ::pthread_self();
  using Reloj = std::chrono::steady_clock;
  auto t0 = Reloj::now();
  std::thread senal([yo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::pthread_kill(yo, SIGUSR2);
  });
  EXPECT_EQ(sys::waitInput(p[0], 200000), 0);
  EXPECT_GE(Reloj::now() - t0, std::chrono::milliseconds(195));
  senal.join();

  t0 = Reloj::now();
  std::thread escribe([&p] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(p[1], "x", 1), 1);
  });
  EXPECT_NE(sys::waitInput(p[0], 5000000) & POLLIN, 0);
  EXPECT_LT(Reloj::now() - t0, std::chrono::milliseconds(4000));
  escribe.join();
  ::close(p[0]);
  ::close(p[1]);
  ::sigaction(SIGUSR2, &antes, nullptr);
}

TEST(Clock, FakeClockRecordsSleepsAndAdvances) {
  testsupport::FakeClock clock(1000);
  EXPECT_EQ(sys::now(), 1000);
  sys::sleepSeconds(2);
  sys::sleepMillis(10);
  EXPECT_EQ(sys::now(), 1002);
  EXPECT_EQ(sys::timeOfDay().tv_usec, 10000);
  EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{2000000, 10000}));
  EXPECT_EQ(clock.sleepSeconds(), (std::vector<uint64_t>{2}));
}

// The monotonic reading moves with the time that passes (sleeps, advance,
// line pauses) and never with a step of the wall clock, back or forward.
TEST(Clock, MonotonicReadingIgnoresStepsOfTheWallClock) {
  {
    testsupport::FakeClock clock(1700000000);
    const uint64_t start = sys::monotonicMicros();
    EXPECT_EQ(start, clock.monotonicMicros());
    sys::sleepSeconds(2);
    sys::lineSleepMicros(500);
    clock.advance(3);
    EXPECT_EQ(sys::monotonicMicros() - start, 5000500u);
    EXPECT_EQ(sys::now(), 1700000005);
    clock.stepWall(-3600);
    EXPECT_EQ(sys::now(), 1700000005 - 3600);
    clock.stepWall(7200);
    EXPECT_EQ(sys::now(), 1700000005 + 3600);
    clock.set(1800000000);
    EXPECT_EQ(sys::now(), 1800000000);
    EXPECT_EQ(sys::monotonicMicros() - start, 5000500u);
    EXPECT_EQ(sys::monotonicSeconds(), sys::monotonicMicros() / 1000000u);
  }
  // Without hooks it is the system's monotonic clock: it does not go back.
  const uint64_t a = sys::monotonicMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(sys::monotonicMicros(), a + 1000);
}

TEST(Log, LinesAreFunctionColonTextAndFollowTheMask) {
  testsupport::LogCapture cap;
  sys::logSetMask(LOG_UPTO(LOG_ERR));
  SYS_LOG(LOG_ERR, "fallo " << 42);
  SYS_LOG(LOG_INFO, "hidden");
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].second, "TestBody: fallo 42");
  EXPECT_EQ(cap.lines()[0].first, LOG_ERR);
}
