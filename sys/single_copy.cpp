#include "sys/single_copy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/log.h"
#include "sys/paths.h"

namespace sys {
namespace {

constexpr const char* kLockFolder = "/var/run";

int refuse(const std::string& line) {
  log(LOG_ERR, "takeProgramLock", line);
  std::cerr << line << std::endl;
  return -1;
}

// Creates the missing folders of `folder` (each 0755); the last one's error
// is left to the check that follows.
void makeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

// Empty when `folder` is a directory owned by this user that neither its
// group nor others can write; the reason otherwise.
std::string folderProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != ::geteuid()) return "folder owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "folder writable by others";
  return "";
}

}  // namespace

std::string programLockPath(const std::string& program) {
  return path(std::string(kLockFolder) + "/" + program + ".lock");
}

int takeProgramLock(const std::string& program) {
  const std::string folder = path(kLockFolder);
  const std::string file = programLockPath(program);
  makeFolders(folder);
  const std::string problem = folderProblem(folder);
  if (!problem.empty()) return refuse("Cannot take the lock " + file + ": " + problem);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return refuse("Cannot take the lock " + file + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("Cannot take the lock " + file + ": not a regular file");
  }
  // A file left there beforehand by another user, or one others may open,
  // would let them hold the lock and keep the daemon from starting.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return refuse("Cannot take the lock " + file + ": file owned by another user");
  }
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    ::close(fd);
    return refuse("Cannot take the lock " + file + ": file open to others");
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return refuse("Another copy of " + program + " is running (" + file + ")");
    return refuse("Cannot take the lock " + file + ": " + std::strerror(error));
  }
  return fd;
}

}  // namespace sys
