// Serial lines: settings built without a device, and a line opened by its
// mapped path on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "sys/serial.h"
#include "temp_root.h"

namespace {

// Checks raw 8N1: both speeds equal `speed`, 8 data bits, receiver on, no parity, one stop bit and
// no hardware flow control. IGNPAR is the only input flag allowed, and output post-processing,
// canonical mode, echo, signals and extended input are all off. VMIN and VTIME at 0 make a read
// return at once with whatever is waiting. `clocal` and `ignpar` are the two flags the settings
// can toggle.
void expectRaw(const struct termios& t, speed_t speed, bool clocal, bool ignpar) {
  EXPECT_EQ(cfgetispeed(&t), speed);
  EXPECT_EQ(cfgetospeed(&t), speed);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_EQ(bool(t.c_cflag & CLOCAL), clocal);
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(t.c_iflag & ~tcflag_t(IGNPAR), 0u) << "no input translation, no software flow control";
  EXPECT_EQ(bool(t.c_iflag & IGNPAR), ignpar);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(SerialTermios, RawEightNOneAtTheStandardRates) {
  const struct {
    unsigned baud;
    speed_t speed;
  } casos[] = {{1200, B1200}, {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
               {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
  // Default settings give CLOCAL set and IGNPAR clear. Turning ignoreModemLines off and
  // ignoreErrors on flips both flags at the same rate.
  for (const auto& c : casos) {
    sys::SerialSettings s;
    s.baud = c.baud;
    struct termios t;
    ASSERT_TRUE(sys::serialTermios(s, t)) << c.baud;
    expectRaw(t, c.speed, true, false);
    s.ignoreModemLines = false;
    s.ignoreErrors = true;
    ASSERT_TRUE(sys::serialTermios(s, t)) << c.baud;
    expectRaw(t, c.speed, false, true);
  }
  // Rates missing from the table are refused, and baudConstant maps them to B0, for example 9601
  // next to 9600 or 250000 above the highest rate.
  for (unsigned baud : {0u, 300u, 9601u, 250000u}) {
    sys::SerialSettings s;
    s.baud = baud;
    struct termios t;
    EXPECT_FALSE(sys::serialTermios(s, t)) << baud;
    EXPECT_EQ(sys::baudConstant(baud), speed_t(B0)) << baud;
  }
}

class SerialLine : public ::testing::Test {
 protected:
  // Opens a pseudo-terminal master, grants and unlocks its slave, then links the slave's name at
  // /dev/rfdetector under the temporary root, so openSerial reaches the slave through the mapped
  // path.
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    char name[128];
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    ASSERT_EQ(::symlink(name, root_.path("/dev/rfdetector").c_str()), 0);
  }
  void TearDown() override { ::close(master_); }

  // Each read waits at most 2 s, and a timeout, error or end of file stops the loop. A lost byte
  // therefore yields a short vector instead of a hang, and one read of up to 512 bytes may
  // overshoot `n`.
  std::vector<uint8_t> readAll(int fd, size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      struct pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      uint8_t buf[512];
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  testsupport::TempRoot root_;
  int master_ = -1;
};

TEST_F(SerialLine, OpensTheMappedDeviceRawAndPassesEveryByte) {
  // Both blocking modes must come out raw and close-on-exec. The descriptor is closed at the end
  // of each pass.
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking);
    sys::SerialSettings s;
    s.baud = 19200;
    s.nonBlocking = nonBlocking;
    const int fd = sys::openSerial("/dev/rfdetector", s);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct termios t;
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    expectRaw(t, B19200, true, false);
    EXPECT_EQ(bool(::fcntl(fd, F_GETFL) & O_NONBLOCK), nonBlocking);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // All 256 byte values, so any carriage-return mapping, line-editing character or signal
    // character would show as a changed or missing byte.
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    ASSERT_EQ(::write(master_, all.data(), all.size()), ssize_t(all.size()));
    EXPECT_EQ(readAll(fd, all.size()), all) << "no translation, no line editing, no signals";
    ASSERT_EQ(::write(fd, all.data(), all.size()), ssize_t(all.size()));
    EXPECT_EQ(readAll(master_, all.size()), all) << "no output processing";
    ::close(fd);
  }
}

TEST_F(SerialLine, FailuresLeaveNoDescriptor) {
  sys::SerialSettings s;
  s.baud = 12345;
  // errno is cleared so the EINVAL seen is set by the refused open.
  errno = 0;
  EXPECT_EQ(sys::openSerial("/dev/rfdetector", s), -1);
  EXPECT_EQ(errno, EINVAL);
  s.baud = 9600;
  EXPECT_EQ(sys::openSerial("/dev/modemgsm", s), -1);
  EXPECT_EQ(errno, ENOENT);
  // dup returns the lowest free descriptor. An open left behind by a refused call would push it
  // past master_ + 1.
  const int next = ::dup(0);
  EXPECT_LE(next, master_ + 1) << "the descriptor of the refused line was closed";
  ::close(next);
}

// An exclusive line is refused while another open of it holds it, shared
// opens are never refused, and the line is free again once closed.
TEST_F(SerialLine, AnExclusiveLineIsHeldAlone) {
  sys::SerialSettings alone;
  alone.exclusive = true;
  const sys::SerialSettings shared;
  const int first = sys::openSerial("/dev/rfdetector", alone);
  ASSERT_GE(first, 0) << std::strerror(errno);
  // Cleared so EBUSY can only come from the second exclusive open.
  errno = 0;
  EXPECT_EQ(sys::openSerial("/dev/rfdetector", alone), -1);
  EXPECT_EQ(errno, EBUSY);
  const int plain = sys::openSerial("/dev/rfdetector", shared);
  EXPECT_GE(plain, 0) << "a line opened without the option is not claimed";
  ::close(plain);
  ::close(first);
  // Closing every holder frees the line for a new exclusive open.
  const int again = sys::openSerial("/dev/rfdetector", alone);
  EXPECT_GE(again, 0) << std::strerror(errno);
  ::close(again);
  const int next = ::dup(0);
  EXPECT_LE(next, master_ + 1) << "the descriptor of the refused line was closed";
  ::close(next);
}

}  // namespace
