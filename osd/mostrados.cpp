#include "osd/mostrados.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "sys/paths.h"

namespace norva {
namespace {

constexpr size_t kMaxFichero = 64 * 1024;

// Written under a temporary name beside the file, then renamed over it, so a
// kill never leaves half a list.
bool escribe(const std::string& destino, const std::string& contenido) {
  std::string plantilla = destino + ".XXXXXX";
  std::vector<char> nombre(plantilla.begin(), plantilla.end());
  nombre.push_back('\0');
  const int fd = ::mkostemp(nombre.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool bien = ::fchmod(fd, 0644) == 0;
  size_t hecho = 0;
  while (bien && hecho < contenido.size()) {
    const ssize_t n = ::write(fd, contenido.data() + hecho, contenido.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) bien = false;
    else hecho += size_t(n);
  }
  if (::close(fd) != 0) bien = false;
  if (bien && ::rename(nombre.data(), destino.c_str()) == 0) return true;
  ::unlink(nombre.data());
  return false;
}

}  // namespace

std::string textoMostrados(const std::map<long, long>& mapa) {
  std::string t;
  for (const auto& [dir, flag] : mapa)
    if (flag == 1) t += std::to_string(dir) + "\n";
  return t;
}

std::map<long, long> leeMostrados() {
  std::map<long, long> mapa;
  const int fd = ::open(sys::path(kFicheroMostrados).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return mapa;
  struct stat st;
  std::string texto;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    char bloque[4096];
    ssize_t n;
    while (texto.size() < kMaxFichero && ((n = ::read(fd, bloque, sizeof bloque)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) texto.append(bloque, size_t(n));
  }
  ::close(fd);
  if (texto.size() > kMaxFichero) texto.resize(kMaxFichero);
  size_t a = 0;
  for (size_t b; (b = texto.find('\n', a)) != std::string::npos; a = b + 1) {
    const std::string linea = texto.substr(a, b - a);
    if (linea.empty() || linea.size() > 10 || linea.find_first_not_of("0123456789") != std::string::npos) continue;
    mapa[std::strtol(linea.c_str(), nullptr, 10)] = 1;
  }
  return mapa;
}

void guardaMostrados(const std::map<long, long>& mapa, std::string& ultimo) {
  std::string texto = textoMostrados(mapa);
  if (texto == ultimo) return;
  if (escribe(sys::path(kFicheroMostrados), texto)) ultimo = std::move(texto);
}

}  // namespace norva
