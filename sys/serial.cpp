/*
 * Opens a serial device through the path mapping and sets it to raw 8-bit mode at a given speed.
 * It can also take an exclusive lock and switch back to blocking mode. openSerial() locks,
 * configures and then sets blocking, closing the descriptor on any failure with errno kept.
 */
#include "sys/serial.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sys/paths.h"

namespace sys {

speed_t baudConstant(unsigned baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    // B0 marks a speed not in this table; for example, 14400 gives B0, and serialTermios() refuses
    // it.
    default: return B0;
  }
}

bool serialTermios(const SerialSettings& s, struct termios& t) {
  const speed_t speed = baudConstant(s.baud);
  if (speed == B0) return false;
  // Zeroing leaves echo, canonical input, parity and flow control all off.
  std::memset(&t, 0, sizeof t);
  t.c_cflag = CS8 | CREAD | (s.ignoreModemLines ? CLOCAL : 0);
  t.c_iflag = s.ignoreErrors ? IGNPAR : 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // VMIN 0 and VTIME 0 make read() return at once with what is there, or 0, even on a blocking
  // descriptor.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return true;
}

bool configureSerial(int fd, const SerialSettings& s) {
  struct termios t;
  if (!serialTermios(s, t)) {
    errno = EINVAL;
    return false;
  }
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

bool claimLine(int fd) {
  for (;;) {
    // LOCK_NB makes a second opener fail at once with EBUSY instead of waiting; the lock holds
    // until every copy of the descriptor is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return false;
  }
}

int openSerial(const std::string& fixedPath, const SerialSettings& s) {
  const std::string device = sys::path(fixedPath);
  // Opened without waiting for a carrier; blocking or not as asked once set.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // The steps run in this order, and the first failure skips the rest.
  if ((s.exclusive && !claimLine(fd)) || !configureSerial(fd, s) ||
      (!s.nonBlocking && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace sys
