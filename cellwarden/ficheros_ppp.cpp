#include "cellwarden/ficheros_ppp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sys/paths.h"

namespace norva {

namespace {

void escribeSiFalta(const char* fijo, const std::string& contenido, mode_t modo) {
  const std::string fichero = sys::path(fijo);
  // A name that opens for reading is left as it is, a link to the
  // administrator's own file included (without blocking on a FIFO).
  int fd = ::open(fichero.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // Otherwise the default is written through the name: /etc/ppp is root's,
  // so a link standing there is the administrator's and is followed.
  fd = ::open(fichero.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, modo);
  if (fd < 0) return;
  size_t hecho = 0;
  while (hecho < contenido.size()) {
    const ssize_t n = ::write(fd, contenido.data() + hecho, contenido.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    hecho += size_t(n);
  }
  ::close(fd);
}

}  // namespace

void escribeFicherosPPP() {
  escribeSiFalta(kSecretosPap, "\n# Secrets for authentication using PAP\nkqzv * kqzv *\n", 0600);
  escribeSiFalta(kOpcionesPpp, "169.254.9.2:169.254.9.101\n", 0644);
}

}  // namespace norva
