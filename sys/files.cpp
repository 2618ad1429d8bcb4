#include "sys/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/paths.h"

namespace sys {
namespace {

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    content.remove_prefix(size_t(n));
  }
  return true;
}

std::string folderOf(const std::string& file) {
  const std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// The rename itself reaches the disk with the folder.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// True when every folder of `folder` past `firstLevel` exists and is a real
// folder of the effective user: the usual case, told without creating
// anything (the folders above them exist, since these do).
bool existingOwnFolders(const std::string& folder, size_t firstLevel) {
  const uid_t user = ::geteuid();
  int checked = 0;
  for (size_t i = firstLevel + 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (folder[i - 1] == '/') continue;
    struct stat st {};
    if (::lstat(folder.substr(0, i).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user) return false;
    ++checked;
  }
  return checked > 0;
}

}  // namespace

bool writeWholeFile(const std::string& file, std::string_view content, mode_t mode, Durability durability) {
  const bool flush = durability == Durability::kPowerLoss;
  std::string temporary = file + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && (!flush || ::fsync(fd) == 0);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) == 0) {
    if (flush) syncFolder(folderOf(file));
    return true;
  }
  if (ok) error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

bool ownFolder(const std::string& folder) {
  // Where the fixed tree begins: the root, when the folder lies below it.
  const std::string base = root();
  size_t start = 0;
  if (!base.empty() && folder.compare(0, base.size(), base) == 0 &&
      (folder.size() == base.size() || folder[base.size()] == '/'))
    start = base.size();
  // The end of the first level ("/tmp"): folders past it are checked.
  const size_t firstLevel = folder.find('/', start + 1);
  if (firstLevel != std::string::npos && existingOwnFolders(folder, firstLevel)) return true;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (folder[i - 1] == '/') continue;
    const std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (firstLevel == std::string::npos || i <= firstLevel) continue;
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (st.st_uid != ::geteuid()) {
      errno = EPERM;
      return false;
    }
  }
  return true;
}

std::optional<std::string> readOwnFile(const std::string& file, size_t limit) {
  // Not through a link, and never blocked by a FIFO planted at the name.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(limit, '\0');
  size_t got = 0;
  bool ok = true;
  while (got < limit) {
    const ssize_t n = ::read(fd, &text[got], limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace sys
