#include "libtralun/espera.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <time.h>

#include "sys/clock.h"

namespace tralun {

namespace {
constexpr unsigned long kPasoMicros = 10000;
constexpr unsigned long kPasoMinimoMicros = 1000;
}  // namespace

unsigned long pasoParaEscala(const char* v) {
  if (v == nullptr) return kPasoMicros;
  char* fin = nullptr;
  const double escala = std::strtod(v, &fin);
  if (fin == v || !(escala >= 1.0) || escala > 1e6) return kPasoMicros;
  const unsigned long p = static_cast<unsigned long>(double(kPasoMicros) / escala);
  return p < kPasoMinimoMicros ? kPasoMinimoMicros : p;
}

unsigned long pasoEsperaMicros() {
  static const unsigned long paso = pasoParaEscala(std::getenv(sys::kTimeScaleVariable));
  return paso;
}

void esperaEntrada(int fd, unsigned long micros) {
  struct pollfd p;
  p.fd = fd;
  p.events = POLLIN;
  p.revents = 0;
  struct timespec ts;
  ts.tv_sec = time_t(micros / 1000000u);
  ts.tv_nsec = long(micros % 1000000u) * 1000L;
  int r = ::ppoll(&p, 1, &ts, nullptr);
  if (r > 0 && (p.revents & POLLIN) == 0) sys::sleepMicros(micros);
  else if (r < 0 && errno != EINTR) sys::sleepMicros(micros);
}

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
