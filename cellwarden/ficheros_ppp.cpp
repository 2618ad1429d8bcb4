#include "cellwarden/ficheros_ppp.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "sys/named_file.h"
#include "sys/paths.h"

namespace norva {

namespace {

void escribeSiFalta(const char* fijo, const std::string& contenido, mode_t modo) {
  const std::string fichero = sys::path(fijo);
  // A name that opens for reading is left as it is, a link to the
  // administrator's own file included (without blocking on a FIFO).
  const int fd = ::open(fichero.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // Otherwise the default is written through the name: /etc/ppp is root's,
  // so a link standing there is the administrator's and is followed.
  sys::writeNamedFile(fichero, contenido, modo);
}

}  // namespace

void escribeFicherosPPP() {
  escribeSiFalta(kSecretosPap, "\n# Secrets for authentication using PAP\nkqzv * kqzv *\n", 0600);
  escribeSiFalta(kOpcionesPpp, "169.254.9.2:169.254.9.101\n", 0644);
}

}  // namespace norva
