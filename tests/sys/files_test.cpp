// Files written whole at fixed paths, the folders a program keeps for them,
// and files read back from a shared folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// The folders a program keeps under /tmp must be its own: a link in place of
// one, a file, or another user's folder refuses the write.
TEST(OwnFolder, CreatedWhenMissingAndRefusedWhenNotThisUsersOwn) {
  {
    testsupport::TempRoot root;
    const std::string xml = root.dir() + "/tmp/ucontrol/xml";
    ASSERT_TRUE(sys::ownFolder(xml)) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::lstat(xml.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(sys::ownFolder(xml)) << "an existing own folder";
  }
  struct Case {
    const char* what;
    const char* planted;  // a link to another folder, or a file
    bool link;
  } cases[] = {
      {"a link in place of the folder", "/tmp/ucontrol/xml", true},
      {"a link in place of its parent", "/tmp/ucontrol", true},
      {"a file in place of the folder", "/tmp/ucontrol/xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempRoot root;
    const std::string target = root.dir() + "/etc/elsewhere";
    testsupport::makeDirs(target + "/xml");
    const std::string planted = root.path(c.planted);
    if (c.link) ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    else writeFile(planted, "");
    errno = 0;
    EXPECT_FALSE(sys::ownFolder(root.dir() + "/tmp/ucontrol/xml"));
    EXPECT_NE(errno, 0);
    EXPECT_EQ(entries(target), std::vector<std::string>{"xml"});
    EXPECT_TRUE(entries(target + "/xml").empty());
  }
}

TEST(OwnFolder, AnotherUsersFolderIsRefusedButTheFirstLevelIsTheSystems) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  testsupport::TempRoot root;
  const std::string tmp = root.dir() + "/tmp";
  const std::string xml = tmp + "/ucontrol/xml";
  testsupport::makeDirs(xml);
  ASSERT_EQ(::chown(tmp.c_str(), 12345, 12345), 0);
  EXPECT_TRUE(sys::ownFolder(xml)) << "/tmp belongs to the system";
  ASSERT_EQ(::chown(xml.c_str(), 12345, 12345), 0);
  EXPECT_FALSE(sys::ownFolder(xml));
  ASSERT_EQ(::chown(xml.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((tmp + "/ucontrol").c_str(), 12345, 12345), 0);
  EXPECT_FALSE(sys::ownFolder(xml));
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

}  // namespace
