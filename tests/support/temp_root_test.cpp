// The temporary root leaves nothing behind: removed with its contents when it
// goes, and also when the process that made it ends through exit() while it
// is alive (as the child of a death test does), but never by a forked child.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "temp_root.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs `body` in a forked child that then calls exit(7); returns what the
// child wrote to the pipe (one line).
template <typename Body>
std::string inChildThatExits(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string said = body();
    (void)!::write(fds[1], said.data(), said.size());
    ::close(fds[1]);
    std::exit(7);
  }
  ::close(fds[1]);
  std::string said;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) said.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  return said;
}

TEST(TempRoot, GoesWithItsFoldersAndFiles) {
  std::string dir;
  {
    testsupport::TempRoot root;
    dir = root.dir();
    testsupport::writeFile(root.path("/dev/mem"), "x");
    testsupport::makeDirs(root.dir() + "/tmp/ucontrol");
    ASSERT_TRUE(exists(dir + "/dev/mem"));
  }
  EXPECT_FALSE(exists(dir));
}

TEST(TempRoot, RemovedWhenItsProcessExitsWithoutUnwinding) {
  const std::string dir = inChildThatExits([] {
    // Never destroyed, as exit() does not unwind: built in static storage,
    // where the leak checker still sees it.
    alignas(testsupport::TempRoot) static unsigned char storage[sizeof(testsupport::TempRoot)];
    auto* root = new (storage) testsupport::TempRoot;
    testsupport::writeFile(root->path("/dev/mem"), "x");
    return root->dir();
  });
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(exists(dir)) << dir << " left behind";
}

TEST(TempRoot, AForkedChildLeavesItsParentsRoot) {
  testsupport::TempRoot root;
  testsupport::writeFile(root.path("/dev/mem"), "x");
  inChildThatExits([] { return std::string("done"); });
  EXPECT_TRUE(exists(root.dir() + "/dev/mem"));
}

}  // namespace
