#include "sys/files.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/paths.h"

namespace sys {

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

namespace {

std::string folderOf(const std::string& file) {
  const std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// The rename itself reaches the disk with the folder.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The first level of /tmp's folders: /tmp as the file system names it.
std::string tmpFolder() { return path("/tmp"); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// A folder inside the open folder `parent`, not through a link.
int openInside(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

// A name for a temporary file beside `name`, random enough that no other
// user can guess it first (and if one does, the exclusive create only fails
// and another name is tried).
std::string temporaryName(const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long long counter = 0;
  unsigned char bytes[12] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    // No entropy yet (early boot): the time, the process and a counter.
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    unsigned long long x = (unsigned long long)t.tv_nsec ^ ((unsigned long long)t.tv_sec << 30) ^
                           ((unsigned long long)::getpid() << 17) ^ (++counter * 0x9E3779B97F4A7C15ULL);
    for (unsigned char& b : bytes) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ULL;
      b = (unsigned char)(x >> 56);
    }
  }
  std::string temporary = "." + name + ".";
  for (unsigned char b : bytes) temporary += kLetters[b % (sizeof kLetters - 1)];
  return temporary;
}

// `file` split into its folder and its name; false when it has no name.
bool splitFile(const std::string& file, std::string& folder, std::string& name) {
  const std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos || slash + 1 == file.size()) return false;
  folder = slash == 0 ? "/" : file.substr(0, slash);
  name = file.substr(slash + 1);
  return true;
}

bool belowTmp(const std::string& file) {
  const std::string tmp = tmpFolder();
  return file.size() > tmp.size() + 1 && file.compare(0, tmp.size(), tmp) == 0 && file[tmp.size()] == '/';
}

// Reads the regular file open at `fd`, at most `limit` bytes (see
// readRegularFile). Closes nothing.
std::optional<std::string> readOpen(int fd, size_t limit, bool* readError) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  if (st.st_size < 0 || (unsigned long long)st.st_size > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  // One byte more than the limit: a file that grew past it while read is
  // refused too.
  std::string text(std::min(size_t(st.st_size), limit) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > limit) {
        errno = EFBIG;
        return std::nullopt;
      }
      text.resize(std::min(limit + 1, text.size() * 2));
    }
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && readError != nullptr) *readError = true;
    if (n <= 0) break;
    got += size_t(n);
  }
  text.resize(got);
  return text;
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

int openFolderBelowTmp(const std::string& folder, bool create, std::string* stopped) {
  const std::string tmp = tmpFolder();
  std::string walked = tmp;
  if (stopped != nullptr) *stopped = walked;
  if (folder.compare(0, tmp.size(), tmp) != 0 || (folder.size() > tmp.size() && folder[tmp.size()] != '/')) {
    errno = EINVAL;
    return -1;
  }
  // /tmp itself is the system's: opened as it is.
  Descriptor current{::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)};
  if (current.fd < 0 && errno == ENOENT && create && ::mkdir(tmp.c_str(), 0755) == 0)
    current.fd = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (current.fd < 0) return -1;
  size_t begin = tmp.size();
  while (begin < folder.size()) {
    while (begin < folder.size() && folder[begin] == '/') ++begin;
    if (begin >= folder.size()) break;
    size_t end = folder.find('/', begin);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(begin, end - begin);
    walked = folder.substr(0, end);
    if (stopped != nullptr) *stopped = walked;
    if (name == "." || name == "..") {
      errno = EINVAL;
      return -1;
    }
    int next = openInside(current.fd, name.c_str());
    // The usual case is an existing folder: it is made only when missing.
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.fd, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
      next = openInside(current.fd, name.c_str());
    }
    if (next < 0) return -1;
    ::close(current.fd);
    current.fd = next;
    begin = end;
  }
  if (stopped != nullptr) stopped->clear();
  return current.release();
}

bool writeWholeFileBelowTmp(const std::string& file, std::string_view content, mode_t mode, std::string* stopped) {
  std::string folderPath, name;
  if (!splitFile(file, folderPath, name)) {
    errno = EINVAL;
    return false;
  }
  Descriptor folder{openFolderBelowTmp(folderPath, true, stopped)};
  if (folder.fd < 0) return false;
  std::string temporary;
  Descriptor out;
  for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
    temporary = temporaryName(name);
    out.fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (out.fd < 0 && errno != EEXIST) return false;
  }
  if (out.fd < 0) return false;
  bool ok = ::fchmod(out.fd, mode) == 0 && writeAll(out.fd, content);
  int error = errno;
  if (::close(out.release()) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) == 0) return true;
  if (ok) error = errno;
  ::unlinkat(folder.fd, temporary.c_str(), 0);
  errno = error;
  return false;
}

std::optional<std::string> readRegularFile(const std::string& file, size_t limit, bool* readError) {
  if (readError != nullptr) *readError = false;
  Descriptor in;
  if (belowTmp(file)) {
    std::string folderPath, name;
    if (!splitFile(file, folderPath, name)) {
      errno = EINVAL;
      return std::nullopt;
    }
    Descriptor folder{openFolderBelowTmp(folderPath, false)};
    if (folder.fd < 0) return std::nullopt;
    in.fd = ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } else {
    in.fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  if (in.fd < 0) return std::nullopt;
  return readOpen(in.fd, limit, readError);
}

std::optional<std::string> readOwnFile(const std::string& file, size_t limit) {
  // Not through a link, and never blocked by a FIFO planted at the name.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
