#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log_capture.h"
#include "temp_root.h"
#include "zeltimezone/zeltimezone.h"

namespace {

using norva::tzeltimezone;
using testsupport::readFile;
using testsupport::writeFile;

// A temporary root with /etc, and the log lines of the library captured
// ("<priority> <line>" each, one a line).
class ZoneFiles : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::makeDirs(root.dir() + "/etc"); }

  std::string file(const std::string& name, int index) {
    return root.dir() + "/etc/zeltimezone_" + name + "_" + std::to_string(index) + ".zeltz";
  }
  std::string logged() {
    std::string text;
    for (const auto& l : log_.lines()) text += std::to_string(l.first) + " " + l.second + "\n";
    return text;
  }
  static bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }
  // The names in a folder, sorted.
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static ino_t inode(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  testsupport::TempRoot root;
  testsupport::LogCapture log_;
};

TEST(ZoneOffset, NewObjectAnswersZeroAndChangeInstantTakesNewOffset) {
  tzeltimezone z;
  EXPECT_EQ(z.getPathName(), "/etc/zeltimezone__0.zeltz");
  for (long t : {-100000L, -1L, 0L, 1L, 1711846800L}) EXPECT_EQ(z.getOffsetTimezone(t), 0) << t;
}

TEST(ZoneOffset, PathNamesCarryNameAndIndexDigit) {
  testsupport::TempRoot root;
  struct Case {
    const char* name;
    uint8_t index;
    const char* path;
  } cases[] = {
      {"ESP", 1, "/etc/zeltimezone_ESP_1.zeltz"},
      {"X", 0, "/etc/zeltimezone_X_0.zeltz"},
      {"PRT", 3, "/etc/zeltimezone_PRT_3.zeltz"},
      {"", 9, "/etc/zeltimezone__9.zeltz"},
  };
  for (const Case& c : cases) {
    tzeltimezone z;
    z.init(c.name, c.index);
    EXPECT_EQ(z.getPathName(), c.path);
  }
}

TEST(ZoneOffset, HugeOffsetsSaturateInsteadOfOverflowing) {
  testsupport::TempRoot root;
  tzeltimezone z;
  z.init("OVF", 0);
  z.set(LONG_MIN, LONG_MAX, 100);
  EXPECT_EQ(z.getOffsetTimezone(99), LONG_MIN);
  EXPECT_EQ(z.getOffsetTimezone(100), LONG_MAX);
}

// The offsets that the C library takes from the zone database, and what the
// object answers once it holds the same offsets and change instant.
class RealZone : public ZoneFiles {
 protected:
  void SetUp() override {
    ZoneFiles::SetUp();
    if (::access("/usr/share/zoneinfo/Europe/Madrid", R_OK) != 0) GTEST_SKIP() << "no tzdata";
    const char* tz = std::getenv("TZ");
    hadTz = tz != nullptr;
    if (hadTz) oldTz = tz;
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz) ::setenv("TZ", oldTz.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    ZoneFiles::TearDown();
  }
  static long gmtoff(long t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff;
  }
  // First instant in (lo, hi] whose offset differs from the offset at lo.
  static long transition(long lo, long hi) {
    long off = gmtoff(lo);
    while (hi - lo > 1) {
      long mid = lo + (hi - lo) / 2;
      if (gmtoff(mid) == off) lo = mid;
      else hi = mid;
    }
    return hi;
  }
  bool hadTz = false;
  std::string oldTz;
};

TEST_F(RealZone, AnswersTheOffsetsOfTheZoneDatabaseAroundItsChanges) {
  struct Case {
    const char* what;
    long from, to;  // search window
    long expectedChange, before, after;
  } cases[] = {
      {"spring 2024", 1709251200, 1714521600, 1711846800, 60, 120},   // March .. April
      {"autumn 2024", 1727740800, 1733011200, 1729990800, 120, 60},   // October .. November
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long change = transition(c.from, c.to);
    ASSERT_EQ(change, c.expectedChange);
    long before = gmtoff(change - 1) / 60;
    long after = gmtoff(change) / 60;
    ASSERT_EQ(before, c.before);
    ASSERT_EQ(after, c.after);

    tzeltimezone writer;
    writer.init("ESP", 1);
    writer.set(before, after, change);
    tzeltimezone reader;
    reader.init("ESP", 1);
    for (long t : {change - 86400, change - 3600, change - 1, change, change + 1, change + 3600,
                   change + 86400}) {
      EXPECT_EQ(writer.getOffsetTimezone(t), gmtoff(t)) << t;
      EXPECT_EQ(reader.getOffsetTimezone(t), gmtoff(t)) << t;
    }
  }
}

TEST_F(ZoneFiles, SetWritesThreeLinesAndInitReadsThemBack) {
  tzeltimezone z;
  z.init("ESP", 1);
  EXPECT_FALSE(exists(file("ESP", 1)));
  z.set(-60, 120, 1711846800);
  EXPECT_EQ(readFile(file("ESP", 1)), "-60\n120\n1711846800\n");
  EXPECT_FALSE(exists(file("ESP", 1) + ".tmp"));

  tzeltimezone other;
  other.init("ESP", 1);
  EXPECT_EQ(other.getOffsetTimezone(1711846799), -3600);
  EXPECT_EQ(other.getOffsetTimezone(1711846800), 7200);
  // Another sub-zone is another file.
  tzeltimezone sub;
  sub.init("ESP", 2);
  EXPECT_EQ(sub.getOffsetTimezone(1711846800), 0);
}

TEST_F(ZoneFiles, FileIsRewrittenOnlyWhenAValueChanges) {
  tzeltimezone z;
  z.init("ESP", 1);
  z.set(60, 120, 1000);
  const std::string path = file("ESP", 1);
  // Mark the file: an untouched file keeps the mark and its inode.
  writeFile(path, "60\n120\n1000\n# untouched\n");
  ino_t marked = inode(path);
  z.set(60, 120, 1000);
  EXPECT_EQ(readFile(path), "60\n120\n1000\n# untouched\n");
  EXPECT_EQ(inode(path), marked);

  struct Change {
    long before, after, change;
    const char* content;
  } changes[] = {
      {61, 120, 1000, "61\n120\n1000\n"},
      {61, 121, 1000, "61\n121\n1000\n"},
      {61, 121, 1001, "61\n121\n1001\n"},
  };
  for (const Change& c : changes) {
    writeFile(path, "mark\n");
    z.set(c.before, c.after, c.change);
    EXPECT_EQ(readFile(path), c.content);
  }
}

TEST_F(ZoneFiles, FileIsReplacedWholeNotTruncatedInPlace) {
  tzeltimezone z;
  z.init("ESP", 1);
  z.set(60, 120, 1000);
  const std::string path = file("ESP", 1);
  ino_t first = inode(path);
  z.set(120, 60, 2000);
  EXPECT_NE(inode(path), first);  // a new file was renamed over the old one
  EXPECT_EQ(readFile(path), "120\n60\n2000\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Whatever stands at the name "<file>.tmp" (a planted link to a victim, a
// dangling link, a folder, a left-over file) neither stops the write nor is
// followed or touched.
TEST_F(ZoneFiles, ThingsAtTheOldTemporaryNameNeitherStopNorMisleadTheWrite) {
  const std::string path = file("ESP", 1);
  const std::string tmp = path + ".tmp";
  const std::string victim = root.dir() + "/victim.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"link to a victim", [&] { writeFile(victim, "VICTIM\n"); ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0); }},
      {"dangling link", [&] { ASSERT_EQ(::symlink((root.dir() + "/nowhere").c_str(), tmp.c_str()), 0); }},
      {"folder", [&] { ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0); }},
      {"left-over file", [&] { writeFile(tmp, "OLD\n"); }},
  };
  long change = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    tzeltimezone z;
    z.init("ESP", 1);
    z.set(60, 120, ++change);
    EXPECT_EQ(readFile(path), "60\n120\n" + std::to_string(change) + "\n");
    if (exists(victim)) {
      EXPECT_EQ(readFile(victim), "VICTIM\n");
    }
    EXPECT_FALSE(exists(root.dir() + "/nowhere"));
    EXPECT_EQ(logged().find("Error writing"), std::string::npos) << logged();
    if (::rmdir(tmp.c_str()) != 0) ::unlink(tmp.c_str());
    ::unlink(victim.c_str());
  }
  // Nothing but the zone file is left in the folder.
  EXPECT_EQ(entries(root.dir() + "/etc"), std::vector<std::string>{"zeltimezone_ESP_1.zeltz"});
}

// A write that cannot be made (a folder stands at the file's own name) is
// logged and leaves no temporary file; the new values are kept in memory
// and the same values are not written again.
TEST_F(ZoneFiles, FailedWriteIsLoggedKeepsTheValuesAndIsNotRetried) {
  tzeltimezone z;
  z.init("ESP", 1);
  const std::string path = file("ESP", 1);
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  z.set(120, 60, 2000);
  EXPECT_NE(logged().find("Error writing time zone file " + path), std::string::npos) << logged();
  EXPECT_EQ(z.getOffsetTimezone(2000), 3600);
  EXPECT_EQ(entries(root.dir() + "/etc"), std::vector<std::string>{"zeltimezone_ESP_1.zeltz"});
  const std::string antes = logged();
  z.set(120, 60, 2000);  // same values as held: nothing is tried
  EXPECT_EQ(logged(), antes);
  // Nor can the folder be read: its failed read ends the read at once, and
  // the values held stay.
  z.init("ESP", 1);
  EXPECT_EQ(z.getOffsetTimezone(1999), 7200);
  EXPECT_EQ(z.getOffsetTimezone(2000), 3600);
  ASSERT_EQ(::rmdir(path.c_str()), 0);
}

TEST_F(ZoneFiles, UnreadableFieldsKeepTheirPreviousValues) {
  const std::string path = file("ESP", 1);
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    long before, after, change;
  } cases[] = {
      {"missing file", nullptr, 10, 20, 1000},
      {"empty file", "", 10, 20, 1000},
      {"only the first", "30\n", 30, 20, 1000},
      {"two of three", "30\n40\n", 30, 40, 1000},
      {"all three, other spacing", " 30\t40  \r\n\n2000", 30, 40, 2000},
      {"bad second stops the rest", "30\nabc\n2000\n", 30, 20, 1000},
      {"number with trailing junk", "30x\n40\n2000\n", 10, 20, 1000},
      {"hexadecimal is not decimal", "0x1E\n40\n2000\n", 10, 20, 1000},
      {"out of range", "99999999999999999999999\n40\n2000\n", 10, 20, 1000},
      {"signs", "+30\n-40\n-5\n", 30, -40, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    tzeltimezone z;
    z.init("ESP", 1);
    z.set(10, 20, 1000);  // the previous values
    if (c.content == nullptr) {
      ::unlink(path.c_str());
    } else {
      writeFile(path, c.content);
    }
    z.init("ESP", 1);
    EXPECT_EQ(z.getOffsetTimezone(c.change - 1), c.before * 60);
    EXPECT_EQ(z.getOffsetTimezone(c.change), c.after * 60);
  }
}

TEST_F(ZoneFiles, ZonesThatCannotNameAFileAreNeitherReadNorWritten) {
  // A file that a path-escaping name would reach.
  testsupport::makeDirs(root.dir() + "/x");
  writeFile(root.dir() + "/x/_1.zeltz", "30\n40\n50\n");
  struct Case {
    std::string name;
    uint8_t index;
  } cases[] = {
      {"../x/", 1},
      {"ES P", 1},
      {"a/b", 1},
      {"ES.P", 1},
      {std::string("ES\0P", 4), 1},
      {"ESP\n", 1},
      {"ESP", 10},
      {"ESP", 255},  // '0' + 255 would be '/'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.index));
    tzeltimezone z;
    z.init(c.name, c.index);
    EXPECT_EQ(z.getOffsetTimezone(100), 0);
    z.set(60, 120, 1000);
    EXPECT_EQ(z.getOffsetTimezone(1000), 7200);  // kept in memory
  }
  EXPECT_EQ(readFile(root.dir() + "/x/_1.zeltz"), "30\n40\n50\n");
  std::string log = logged();
  EXPECT_NE(log.find("init: Invalid time zone \"../x/\" index 1, file not read"), std::string::npos)
      << log;
  EXPECT_NE(log.find("set: Invalid time zone \"ESP\\x0A\" index 1, file not written"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"ES\\x00P\" index 1"), std::string::npos) << log;
  // Only the escaped forms appear: no raw line break inside a log record.
  EXPECT_EQ(log.find("ESP\n"), std::string::npos);

  // Names of letters, digits, '_' and '-' are accepted.
  tzeltimezone ok;
  ok.init("Zone_9-b", 9);
  ok.set(1, 2, 3);
  EXPECT_EQ(readFile(file("Zone_9-b", 9)), "1\n2\n3\n");
}

}  // namespace
