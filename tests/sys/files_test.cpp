// Files written whole at fixed paths, the folders below /tmp that take
// them, and files read back from a shared folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "sys/files.h"
#include "temp_root.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool isLink(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A umask that would strip the mode asked for: the file must still get it.
class Umask {
 public:
  explicit Umask(mode_t m) : previous_(::umask(m)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class WholeFile : public ::testing::Test {
 protected:
  testsupport::TempRoot root_;
  const std::string dir_ = root_.dir() + "/tmp";
  const std::string file_ = root_.path("/tmp/file.txt");
  const std::string victim_ = root_.path("/etc/victim");
};

// Whatever stands at the name is replaced by a regular file with the new
// content and the mode asked for; a link's target is never touched nor
// created, and no temporary file is left beside it; a file that is not
// flushed (one under /tmp) no less than one that is.
TEST_F(WholeFile, WhateverStandsAtTheNameIsReplacedNeverFollowed) {
  const std::string nowhere = root_.dir() + "/etc/nowhere";
  struct Case {
    const char* what;
    std::function<void()> plant;
    mode_t mode;
  } cases[] = {
      {"nothing", [] {}, 0644},
      {"an old file", [&] { writeFile(file_, "old content, longer than the new one\n"); }, 0600},
      {"a link to another file", [&] { ASSERT_EQ(::symlink(victim_.c_str(), file_.c_str()), 0); }, 0600},
      {"a dangling link", [&] { ASSERT_EQ(::symlink(nowhere.c_str(), file_.c_str()), 0); }, 0644},
      {"a link to a folder", [&] { ASSERT_EQ(::symlink(root_.path("/etc").c_str(), file_.c_str()), 0); }, 0644},
  };
  Umask umask(0077);
  for (const auto durability : {sys::Durability::kPowerLoss, sys::Durability::kRestart}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (durability == sys::Durability::kRestart ? ", not flushed" : ", flushed"));
      writeFile(victim_, "VICTIM\n");
      ::chmod(victim_.c_str(), 0600);
      c.plant();
      ASSERT_TRUE(sys::writeWholeFile(file_, "new\n", c.mode, durability)) << std::strerror(errno);
      struct stat st {};
      ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      EXPECT_EQ(readFile(file_), "new\n");
      EXPECT_EQ(readFile(victim_), "VICTIM\n");
      EXPECT_FALSE(exists(nowhere));
      EXPECT_EQ(entries(dir_), std::vector<std::string>{"file.txt"});
      EXPECT_EQ(entries(root_.dir() + "/etc"), std::vector<std::string>{"victim"});
      ::unlink(file_.c_str());
    }
  }
}

// The content goes into a file of its own, never into the one at the name
// (a second name of the old file keeps the old content), and links planted
// at the temporary names a writer might be guessed to use stay as they were.
TEST_F(WholeFile, TheNewContentGoesIntoANewFileNeverIntoAGuessedName) {
  writeFile(victim_, "VICTIM\n");
  writeFile(file_, "old\n");
  const std::string second = dir_ + "/second-name";
  ASSERT_EQ(::link(file_.c_str(), second.c_str()), 0);
  const std::vector<std::string> guessed = {file_ + ".tmp", file_ + ".XXXXXX", file_ + ".tmp.XXXXXX", file_ + "~",
                                            file_ + ".new"};
  for (const std::string& g : guessed) ASSERT_EQ(::symlink(victim_.c_str(), g.c_str()), 0) << g;

  ASSERT_TRUE(sys::writeWholeFile(file_, "new\n", 0644));
  EXPECT_EQ(readFile(file_), "new\n");
  EXPECT_EQ(readFile(second), "old\n");
  EXPECT_EQ(readFile(victim_), "VICTIM\n");
  for (const std::string& g : guessed) EXPECT_TRUE(isLink(g)) << g;
  EXPECT_EQ(entries(dir_).size(), 2 + guessed.size()) << "no temporary file is left";
}

// A write that cannot be made reports it, leaves the name as it was and no
// temporary file behind.
TEST_F(WholeFile, AFailedWriteLeavesTheNameAsItWasAndNoTemporary) {
  const std::string folderAtName = dir_ + "/taken";
  ASSERT_EQ(::mkdir(folderAtName.c_str(), 0755), 0);
  errno = 0;
  EXPECT_FALSE(sys::writeWholeFile(folderAtName, "x", 0644));
  EXPECT_NE(errno, 0);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"taken"});
  EXPECT_TRUE(entries(folderAtName).empty());

  errno = 0;
  EXPECT_FALSE(sys::writeWholeFile(dir_ + "/missing/file", "x", 0644));
  EXPECT_EQ(errno, ENOENT);
}

// Folders below /tmp: made when missing, opened as they stand, and refused
// when a link or something that is not a folder stands on the path; nothing
// is then made or written where the link leads.
TEST(FolderBelowTmp, MadeWhenMissingAndRefusedAtALinkOrANonFolder) {
  {
    testsupport::TempRoot root;
    const std::string xml = root.dir() + "/tmp/ucontrol/xml";
    std::string stopped = "x";
    int fd = sys::openFolderBelowTmp(xml, false, &stopped);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ENOENT) << "not made when not asked to";
    EXPECT_FALSE(stopped.empty());
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "made" : "as it stands");
      fd = sys::openFolderBelowTmp(xml, true, &stopped);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_TRUE(stopped.empty());
      struct stat opened {}, named {};
      ASSERT_EQ(::fstat(fd, &opened), 0);
      ASSERT_EQ(::lstat(xml.c_str(), &named), 0);
      EXPECT_TRUE(S_ISDIR(named.st_mode));
      EXPECT_EQ(opened.st_ino, named.st_ino) << "the folder itself is open";
      ::close(fd);
    }
    EXPECT_EQ(sys::openFolderBelowTmp(root.dir() + "/etc", true), -1);
    EXPECT_EQ(errno, EINVAL) << "only folders below /tmp";
    EXPECT_EQ(sys::openFolderBelowTmp(root.dir() + "/tmpx", true), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(exists(root.dir() + "/tmpx"));
  }
  struct Case {
    const char* what;
    const char* planted;  // a link to another folder, or a file
    bool link;
  } cases[] = {
      {"a link in place of the folder", "/tmp/ucontrol/xml", true},
      {"a link in place of its parent", "/tmp/ucontrol", true},
      {"a file in place of the folder", "/tmp/ucontrol/xml", false},
      {"a file in place of its parent", "/tmp/ucontrol", false},
  };
  for (const auto& c : cases) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (write ? ", a file written" : ", the folder opened"));
      testsupport::TempRoot root;
      const std::string target = root.dir() + "/etc/elsewhere";
      testsupport::makeDirs(target + "/xml");
      const std::string planted = root.path(c.planted);
      if (c.link) ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
      else writeFile(planted, "");
      const std::string xml = root.dir() + "/tmp/ucontrol/xml";
      std::string stopped;
      errno = 0;
      if (write) {
        EXPECT_FALSE(sys::writeWholeFileBelowTmp(xml + "/ci.xml", "new\n", 0644, &stopped));
      } else {
        EXPECT_EQ(sys::openFolderBelowTmp(xml, true, &stopped), -1);
      }
      EXPECT_EQ(errno, ENOTDIR);
      EXPECT_EQ(stopped, planted);
      EXPECT_EQ(entries(target), std::vector<std::string>{"xml"});
      EXPECT_TRUE(entries(target + "/xml").empty());
    }
  }
}

// Folders below /tmp that another user made (the web front end's) take the
// program's files all the same, and /tmp itself is taken as it stands, a
// link included; a folder swapped for a link afterwards refuses the next
// write, and the link's target stays untouched.
TEST(FolderBelowTmp, AnotherUsersFoldersTakeTheFileALinkSwappedInDoesNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  testsupport::TempRoot root;
  const std::string realTmp = root.dir() + "/var/tmp";
  testsupport::makeDirs(realTmp + "/ucontrol/xml");
  ASSERT_EQ(::symlink(realTmp.c_str(), (root.dir() + "/tmp").c_str()), 0);
  for (const char* f : {"/ucontrol", "/ucontrol/xml"}) {
    ASSERT_EQ(::chown((realTmp + f).c_str(), 12345, 12345), 0);
  }
  Umask umask(0077);
  const std::string file = root.dir() + "/tmp/ucontrol/xml/ci.xml";
  ASSERT_TRUE(sys::writeWholeFileBelowTmp(file, "menu 1\n", 0644)) << std::strerror(errno);
  ASSERT_TRUE(sys::writeWholeFileBelowTmp(file, "menu 2\n", 0644)) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::lstat((realTmp + "/ucontrol/xml/ci.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(readFile(file), "menu 2\n");
  EXPECT_EQ(entries(realTmp + "/ucontrol/xml"), std::vector<std::string>{"ci.xml"}) << "no temporary file is left";

  // The other user swaps its folder for a link to a folder of root's.
  const std::string target = root.dir() + "/etc/target";
  testsupport::makeDirs(target);
  ASSERT_EQ(::rename((realTmp + "/ucontrol/xml").c_str(), (realTmp + "/ucontrol/old").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (realTmp + "/ucontrol/xml").c_str()), 0);
  std::string stopped;
  EXPECT_FALSE(sys::writeWholeFileBelowTmp(file, "menu 3\n", 0644, &stopped));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(stopped, root.dir() + "/tmp/ucontrol/xml");
  EXPECT_TRUE(entries(target).empty());
  EXPECT_EQ(readFile(realTmp + "/ucontrol/old/ci.xml"), "menu 2\n");
}

// A file read back: only a regular file within the bound, never blocked by a
// FIFO; below /tmp not through a link at its name or on its path, elsewhere
// (a folder only the administrator fills) as it is named.
TEST(ReadRegularFile, OnlyARegularFileWithinTheBoundIsRead) {
  testsupport::TempRoot root;
  const std::string tmp = root.dir() + "/tmp/ucontrol";
  const std::string own = root.path("/tmp/ucontrol/own");
  writeFile(own, "0123456789");
  writeFile(root.path("/tmp/ucontrol/empty"), "");
  writeFile(root.path("/NIT_files/file"), "abc");
  ASSERT_EQ(::symlink(own.c_str(), (tmp + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(root.path("/NIT_files/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(own.c_str(), root.path("/NIT_files/link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", root.path("/NIT_files/zero").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (tmp + "/zero").c_str()), 0);
  testsupport::makeDirs(root.dir() + "/etc/away");
  writeFile(root.dir() + "/etc/away/own", "away");
  ASSERT_EQ(::symlink((root.dir() + "/etc/away").c_str(), (tmp + "/sub").c_str()), 0);
  // Sparse: larger than the bound without taking the space.
  const std::string large = tmp + "/large";
  writeFile(large, "");
  ASSERT_EQ(::truncate(large.c_str(), off_t(1) << 30), 0);

  struct Case {
    std::string file;
    size_t limit;
    std::optional<std::string> content;
    int error;
  } cases[] = {
      {own, 100, "0123456789", 0},
      {own, 10, "0123456789", 0},
      {own, 9, std::nullopt, EFBIG},
      {tmp + "/empty", 100, "", 0},
      {tmp + "/link", 100, std::nullopt, ELOOP},
      {tmp + "/zero", 100, std::nullopt, ELOOP},
      {tmp + "/fifo", 100, std::nullopt, EINVAL},
      {tmp, 100, std::nullopt, EINVAL},
      {tmp + "/sub/own", 100, std::nullopt, ENOTDIR},
      {large, size_t(4) << 20, std::nullopt, EFBIG},
      {tmp + "/missing", 100, std::nullopt, ENOENT},
      {root.dir() + "/tmp/nowhere/missing", 100, std::nullopt, ENOENT},
      {root.path("/NIT_files/file"), 100, "abc", 0},
      {root.path("/NIT_files/link"), 100, "0123456789", 0},
      {root.path("/NIT_files/fifo"), 100, std::nullopt, EINVAL},
      {root.path("/NIT_files/zero"), 100, std::nullopt, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " up to " + std::to_string(c.limit));
    errno = 0;
    bool readError = true;
    EXPECT_EQ(sys::readRegularFile(c.file, c.limit, &readError), c.content);
    EXPECT_FALSE(readError);
    if (!c.content) {
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
  }
}

// Only a regular file of this user, at the name itself, counts.
TEST(ReadOwnFile, OnlyThisUsersRegularFileAtTheNameCounts) {
  testsupport::TempRoot root;
  const std::string own = root.path("/tmp/own");
  writeFile(own, "0123456789");
  EXPECT_EQ(sys::readOwnFile(own, 100), std::optional<std::string>("0123456789"));
  EXPECT_EQ(sys::readOwnFile(own, 4), std::optional<std::string>("0123"));
  writeFile(root.path("/tmp/empty"), "");
  EXPECT_EQ(sys::readOwnFile(root.path("/tmp/empty"), 100), std::optional<std::string>(""));

  const std::string link = root.path("/tmp/link");
  ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
  const std::string fifo = root.path("/tmp/fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {link, fifo, root.dir() + "/tmp", root.path("/tmp/missing")})
    EXPECT_FALSE(sys::readOwnFile(p, 100).has_value()) << p;

  if (::geteuid() != 0) {
    std::cout << "[ INFO ] another user's file needs root: not tried\n";
    return;
  }
  ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
  EXPECT_FALSE(sys::readOwnFile(own, 100).has_value());
}

// A terminal placed at a name the programs read never becomes the reading
// program's controlling terminal: a child that starts a session of its own
// (and so has none) reads a terminal's name through each reader and still
// has none afterwards. readRegularFile opens a name below /tmp and one
// elsewhere by two different paths: both are tried. The kernel opens a
// pseudo-terminal only through its own file system (a device node of it
// made elsewhere fails with EIO), so below /tmp the child binds the
// terminal onto a file there, in a mount namespace of its own that ends
// with it.
TEST(ReadRegularFile, ATerminalAtTheNameNeverBecomesTheControllingTerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // Exit codes of the child before its read: 2 no session of its own, 3 a
  // controlling terminal already, 4 the terminal could not be placed at the
  // name, 5 the name could not be opened as a terminal.
  auto exitOf = [](const std::string& file, const std::function<int()>& place,
                   const std::function<void(const std::string&)>& read) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (const int failed = place()) ::_exit(failed);
      if (::setsid() < 0) ::_exit(2);
      if (::open("/dev/tty", O_RDONLY | O_NOCTTY) >= 0) ::_exit(3);
      read(file);
      // 1: the terminal read became its controlling terminal.
      ::_exit(::open("/dev/tty", O_RDONLY | O_NOCTTY) >= 0 ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  const auto asItIs = [] { return 0; };
  const auto readRegular = [](const std::string& f) { sys::readRegularFile(f, 100); };
  EXPECT_EQ(exitOf(terminal, asItIs, readRegular), 0) << "readRegularFile " << terminal;
  EXPECT_EQ(exitOf(terminal, asItIs, [](const std::string& f) { sys::readOwnFile(f, 100); }), 0)
      << "readOwnFile " << terminal;

  testsupport::TempRoot root;
  const std::string name = root.path("/tmp/ucontrol/terminal");
  writeFile(name, "");
  const auto bound = [&]() -> int {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(terminal.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 4;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool isTerminal = fd >= 0 && ::isatty(fd);
    if (fd >= 0) ::close(fd);
    return isTerminal ? 0 : 5;
  };
  const int belowTmp = exitOf(name, bound, readRegular);
  ::close(master);
  if (belowTmp == 4) GTEST_SKIP() << "cannot bind a terminal at a name below /tmp (a mount namespace of its own needs "
                                     "the right to administer the system)";
  if (belowTmp == 5) GTEST_SKIP() << "the terminal bound below /tmp does not open as a terminal";
  EXPECT_EQ(belowTmp, 0) << "readRegularFile " << name;
}

}  // namespace
