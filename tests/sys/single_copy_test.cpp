// The program lock: one holder at a time, a lock file that cannot be
// pointed elsewhere, and a folder that must be the program's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "sys/single_copy.h"
#include "temp_root.h"

namespace {

TEST(ProgramLock, OneHolderAtATimeAndFreeOnceClosed) {
  testsupport::TempRoot root;
  // The lock lives at /var/run/<name>.lock under the test root.
  EXPECT_EQ(sys::programLockPath("vigil"), root.dir() + "/var/run/vigil.lock");
  // The lock must be close-on-exec and its file mode exactly 0600.
  const int first = sys::takeProgramLock("vigil");  // the folder is made
  ASSERT_GE(first, 0);
  EXPECT_TRUE(::fcntl(first, F_GETFD) & FD_CLOEXEC);
  struct stat st {};
  ASSERT_EQ(::stat(sys::programLockPath("vigil").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second take of the same name fails while the first descriptor stays open. A different name
  // is independent.
  EXPECT_EQ(sys::takeProgramLock("vigil"), -1) << "held by the first descriptor";
  const int other = sys::takeProgramLock("osd");
  EXPECT_GE(other, 0) << "each program has its own";
  ::close(first);
  // Closing the holding descriptor releases the lock.
  const int again = sys::takeProgramLock("vigil");
  EXPECT_GE(again, 0);
  ::close(again);
  ::close(other);
}

// What another user could plant: the lock is refused and nothing is written
// through it.
TEST(ProgramLock, RefusesWhatItCannotTrust) {
  testsupport::TempRoot root;
  const std::string folder = root.dir() + "/var/run";
  testsupport::makeDirs(folder);
  const std::string lock = sys::programLockPath("tralun");
  const std::string target = root.dir() + "/target";

  // Captureless lambdas convert to the plain function pointer `plant`, which gets the lock path,
  // the target and the folder.
  struct Caso {
    const char* name;
    void (*plant)(const std::string& lock, const std::string& target, const std::string& folder);
  };
  const Caso casos[] = {
      {"link to a file", [](const std::string& l, const std::string& t, const std::string&) {
         testsupport::writeFile(t, "kept\n");
         ASSERT_EQ(::symlink(t.c_str(), l.c_str()), 0);
       }},
      {"dangling link", [](const std::string& l, const std::string& t, const std::string&) {
         ASSERT_EQ(::symlink(t.c_str(), l.c_str()), 0);
       }},
      {"folder", [](const std::string& l, const std::string&, const std::string&) {
         ASSERT_EQ(::mkdir(l.c_str(), 0700), 0);
       }},
      {"fifo", [](const std::string& l, const std::string&, const std::string&) {
         ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0);
       }},
      {"folder others can write", [](const std::string&, const std::string&, const std::string& f) {
         // Sticky and writable by everyone, so another user could create the lock name there.
         ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
       }},
      // A lock file left there that others may open: they could hold the
      // lock themselves.
      {"file others may read", [](const std::string& l, const std::string&, const std::string&) {
         testsupport::writeFile(l, "");
         ASSERT_EQ(::chmod(l.c_str(), 0604), 0);
       }},
      {"file its group may write", [](const std::string& l, const std::string&, const std::string&) {
         testsupport::writeFile(l, "");
         ASSERT_EQ(::chmod(l.c_str(), 0620), 0);
       }},
      {"file of another user", [](const std::string& l, const std::string&, const std::string&) {
         testsupport::writeFile(l, "");
         ASSERT_EQ(::chmod(l.c_str(), 0600), 0);
         ASSERT_EQ(::chown(l.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    // chown to another owner needs root, so this case alone is skipped otherwise.
    if (std::string(c.name) == "file of another user" && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.name << ": giving a file to another user needs root\n";
      continue;
    }
    c.plant(lock, target, folder);
    // The refusal must be reported on stderr with a line starting with the lock path.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sys::takeProgramLock("tralun"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Cannot take the lock " + lock + ": ", 0), 0u);
    EXPECT_TRUE(testsupport::readFile(target) == "" || testsupport::readFile(target) == "kept\n");
    struct stat st {};
    // "kept\n" is 5 bytes, so any other size means something was written through the link.
    if (::stat(target.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_size, 5) << "the target is untouched";
    }
    ::unlink(lock.c_str());
    ::rmdir(lock.c_str());
    ::unlink(target.c_str());
    ::chmod(folder.c_str(), 0755);
  }
  // With nothing planted, the same name is taken normally.
  const int fd = sys::takeProgramLock("tralun");
  EXPECT_GE(fd, 0) << "taken once the plant is gone";
  ::close(fd);
}

}  // namespace
