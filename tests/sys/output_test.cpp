// Standard output and error sent to a file: every way of writing there lands
// in the file, and the previous descriptors come back afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/output.h"
#include "temp_root.h"

namespace {

bool sameFile(int fd, const struct stat& st) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

TEST(OutputToFile, EverythingWrittenOnDescriptorsOneAndTwoLandsInTheFile) {
  testsupport::TempRoot root;
  const std::string file = root.path("/var/log/out.txt");
  testsupport::writeFile(file, "old content that is truncated\n");
  struct stat out, err;
  ASSERT_EQ(::fstat(1, &out), 0);
  ASSERT_EQ(::fstat(2, &err), 0);
  {
    sys::OutputToFile redirect(file);
    ASSERT_TRUE(redirect.ok());
    std::cout << "cout\n";
    std::cerr << "cerr\n";
    std::printf("printf\n");
    std::fflush(stdout);
    std::fprintf(stderr, "stderr\n");
    errno = ENOENT;
    std::perror("perror");
    ssize_t n = ::write(1, "fd1\n", 4);
    n += ::write(2, "fd2\n", 4);
    EXPECT_EQ(n, 8);
  }
  EXPECT_TRUE(sameFile(1, out)) << "descriptor 1 back";
  EXPECT_TRUE(sameFile(2, err)) << "descriptor 2 back";
  EXPECT_EQ(testsupport::readFile(file), "cout\ncerr\nprintf\nstderr\nperror: No such file or directory\nfd1\nfd2\n");
}

TEST(OutputToFile, AFileThatCannotBeOpenedChangesNothing) {
  testsupport::TempRoot root;
  struct stat out;
  ASSERT_EQ(::fstat(1, &out), 0);
  {
    sys::OutputToFile redirect(root.dir() + "/no/such/folder/out.txt");
    EXPECT_FALSE(redirect.ok());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(sameFile(1, out));
  }
}

// The operator's log path may be a link (logs put on another disk): its
// target is truncated and takes the output; a dangling link's is created.
TEST(OutputToFile, ALinkAtThePathIsFollowed) {
  testsupport::TempRoot root;
  const std::string older = root.path("/disk/older.log");
  testsupport::writeFile(older, "older content\n");
  for (const std::string& target : {older, root.path("/disk/new.log")}) {
    SCOPED_TRACE(target);
    const std::string link = root.path("/var/log/out.txt");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
      sys::OutputToFile redirect(link);
      EXPECT_TRUE(redirect.ok());
      const ssize_t n = ::write(1, "fd1\n", 4);
      EXPECT_EQ(n, 4);
    }
    EXPECT_EQ(testsupport::readFile(target), "fd1\n");
  }
}

}  // namespace
