/*
 * Writes a whole file under a fixed name by creating a new, uniquely named file beside it, filling
 * it and renaming it onto the name. On any failure the temporary file is removed and false is
 * returned.
 */
#include "trapcast/fichero_seguro.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/paths.h"

namespace norva {

bool escribeFicheroSeguro(const std::string& fijo, const std::string& contenido) {
  const std::string destino = sys::path(fijo);
  std::string plantilla = destino + ".XXXXXX";
  std::vector<char> nombre(plantilla.begin(), plantilla.end());
  nombre.push_back('\0');
  // mkostemp replaces the six X's and creates the file exclusively. O_CLOEXEC keeps the descriptor
  // out of any child started later.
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

}  // namespace norva
