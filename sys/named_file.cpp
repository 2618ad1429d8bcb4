/*
 * Writes a whole file through a name whose links are followed; a failed close() also counts as a
 * failed write.
 */
#include "sys/named_file.h"

#include "sys/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

bool writeNamedFile(const std::string& file, std::string_view content, mode_t mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, content);
  // Kept so that close() cannot hide why writing failed; when only close fails, close's errno is
  // left.
  const int error = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = error;
  return ok;
}

}  // namespace sys
