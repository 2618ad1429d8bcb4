// The controller's end of a rack's line opened raw, for tests that talk to
// the rack byte by byte instead of through the bus library.
#pragma once
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace rack {

// Opens the line at `path` raw, reads returning after 0.1 s without data;
// the descriptor, or -1 when it cannot be opened.
inline int openRawLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  struct termios t;
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 1;
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

}  // namespace rack
