/*
 * Puts a file behind descriptors 1 and 2 for the object's lifetime and keeps duplicates of the old
 * ones to restore in the destructor. Flushing at both switches keeps earlier output at the old
 * places.
 */
#include "sys/output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace sys {
namespace {

void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

OutputToFile::OutputToFile(const std::string& path) {
  // The operator's own path: a link there (logs put on another disk) is
  // followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return;
  flushAll();
  // The copies go to descriptor 3 or above and close on exec, so programs started meanwhile do not
  // inherit them.
  savedOut_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  savedErr_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  ok_ = ::dup2(fd, 1) >= 0 && ::dup2(fd, 2) >= 0;
  const int err = errno;
  ::close(fd);
  errno = err;
}

OutputToFile::~OutputToFile() {
  flushAll();
  if (savedOut_ >= 0) {
    ::dup2(savedOut_, 1);
    ::close(savedOut_);
  }
  if (savedErr_ >= 0) {
    ::dup2(savedErr_, 2);
    ::close(savedErr_);
  }
}

}  // namespace sys
