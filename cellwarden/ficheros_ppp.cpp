#include "cellwarden/ficheros_ppp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "sys/paths.h"

namespace norva {

namespace {

void escribeSiFalta(const char* fijo, const std::string& contenido, mode_t modo) {
  const std::string fichero = sys::path(fijo);
  const int lectura = ::open(fichero.c_str(), O_RDONLY | O_CLOEXEC);
  if (lectura >= 0) {
    ::close(lectura);
    return;
  }
  const int fd = ::open(fichero.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo);
  if (fd < 0) return;
  // The mode of a file created now, whatever the umask.
  ::fchmod(fd, modo);
  ssize_t w = ::write(fd, contenido.data(), contenido.size());
  (void)w;
  ::close(fd);
}

}  // namespace

void escribeFicherosPPP() {
  escribeSiFalta(kSecretosPap, "\n# Secrets for authentication using PAP\nkqzv * kqzv *\n", 0600);
  escribeSiFalta(kOpcionesPpp, "169.254.9.2:169.254.9.101\n", 0644);
}

}  // namespace norva
