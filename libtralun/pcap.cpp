// Capture of the bus frames into a pcap file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "libtralun/pcap_formato.h"
#include "libtralun/tralun_utilidades.h"
#include "libtralun/traza.h"
#include "sys/clock.h"

namespace {

std::unique_ptr<char[]>& pcap_logfile() {
  static std::unique_ptr<char[]> ruta;
  return ruta;
}

void escribe(int fd, const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, bytes, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    bytes += r;
    n -= std::size_t(r);
  }
}

}  // namespace

extern "C" {

const char* set_pcap_logfile(char const* ruta) {
  std::unique_ptr<char[]>& copia = pcap_logfile();
  copia.reset();
  if (ruta != nullptr) {
    const std::size_t n = std::strlen(ruta);
    copia.reset(new char[n + 1]);
    std::memcpy(copia.get(), ruta, n + 1);
  }
  return copia.get();
}

void write_tralun_msg_to_pcap(mensaje* m, unsigned char direccion) {
  const char* ruta = pcap_logfile().get();
  if (ruta == nullptr) return;
  // The operator's own path: a link there is followed. A file made now gets
  // the file header; one that exists is appended to.
  bool nuevo = true;
  int fd = ::open(ruta, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0 && errno == EEXIST) {
    nuevo = false;
    fd = ::open(ruta, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      // A link whose target does not exist yet (which O_EXCL does not
      // follow): the target is made through it.
      fd = ::open(ruta, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
      struct stat st {};
      nuevo = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size == 0;
    }
  }
  if (fd < 0) {
    TRALUN_ERROR("Error abriendo log: " << std::strerror(errno));
    return;
  }
  unsigned char bytes[tralun::kTamCabeceraPcap + tralun::kMaxRegistroPcap];
  std::size_t n = 0;
  if (nuevo) {
    tralun::cabeceraPcap(bytes);
    n = tralun::kTamCabeceraPcap;
  }
  const struct timeval ahora = sys::timeOfDay();
  n += tralun::registroPcap(*m, direccion, static_cast<unsigned long>(ahora.tv_sec),
                            static_cast<unsigned long>(ahora.tv_usec), bytes + n);
  escribe(fd, bytes, n);
  ::close(fd);
}

}  // extern "C"
