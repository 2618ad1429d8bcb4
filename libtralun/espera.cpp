/*
 * Bus waits: input through the clock seam's wait, output through a direct poll.
 */
#include "libtralun/espera.h"

#include <cerrno>
#include <poll.h>

#include "sys/clock.h"

namespace tralun {

bool esperaEntrada(int fd, uint64_t micros) {
  const short r = sys::waitInput(fd, micros);
  if (r != 0 && (r & POLLIN) == 0) sys::lineSleepMicros(micros);
  return (r & POLLIN) != 0;
}

uint64_t microsMonotonicos() { return sys::monotonicMicros(); }

bool esperaSalida(int fd, int milis) {
  struct pollfd p;
  p.fd = fd;
  p.events = POLLOUT;
  p.revents = 0;
  int r;
  do {
    r = ::poll(&p, 1, milis);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace tralun
