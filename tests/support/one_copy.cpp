/*
 * Checks that a daemon runs as one copy at a time by starting copies of it and watching the
 * kernel's flock table. holdsLock finds the lock file's device and inode with lstat, then looks in
 * /proc/locks for an FLOCK line owned by the pid. expectOneCopyAtATime plants a link at the lock
 * path, then starts a first copy, a second beside it, and a third after killing the first. At each
 * step it checks the exit status, the messages and the shared output file.
 */
#include "one_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "program_run.h"
#include "sys/single_copy.h"

namespace testsupport {

bool holdsLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  char file[64];
  // Written as /proc/locks names a file: major and minor device in hex and the inode in decimal.
  // lstat takes a link itself, not its target, when one sits at the path.
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    std::istringstream fields(line);
    std::string number, type, mode, access, owner, where;
    if (!(fields >> number >> type)) continue;
    // A line for a process waiting on a lock has "->" before the lock type.
    if (type == "->") fields >> type;  // a waiter
    if (fields >> mode >> access >> owner >> where && type == "FLOCK" && owner == std::to_string(pid) &&
        where == file)
      return true;
  }
  return false;
}

void expectOneCopyAtATime(const TempRoot& root, const std::string& program,
                          const std::function<pid_t(const Copy&)>& startCopy) {
  // Every copy ends with the check, however it ends.
  ProgramGuard copies;
  auto start = [&](const Copy& c) { return copies.add(startCopy(c)); };
  const std::string lock = sys::programLockPath(program);
  makeDirs(root.dir() + "/var/run");
  auto copy = [&root](const std::string& name) {
    const std::string base = root.dir() + "/copy-" + name;
    return Copy{base + ".out", base + ".err", base + ".log", root.dir() + "/copies.output"};
  };

  // A link at the lock's path is not followed.
  const std::string target = root.dir() + "/precious";
  writeFile(target, "kept\n");
  ::chmod(target.c_str(), 0600);
  ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
  const Copy linked = copy("linked");
  EXPECT_EQ(waitProgramFor(start(linked), 60), 1);
  EXPECT_NE(readFile(linked.err).find("Cannot take the lock " + lock + ": "), std::string::npos)
      << readFile(linked.err);
  EXPECT_EQ(readFile(target), "kept\n");
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Removed so that the following copies can create the lock file themselves.
  ASSERT_EQ(::unlink(lock.c_str()), 0);

  const Copy first = copy("first");
  const pid_t a = start(first);
  ASSERT_TRUE(waitUntil([&] { return holdsLock(a, lock); }, 60)) << readFile(first.err) << readFile(first.log);

  // Read before the second copy starts, so the prefix comparison below shows whether the second
  // one truncated the shared output file.
  const std::string written = readFile(first.output);
  const Copy second = copy("second");
  const pid_t b = start(second);
  EXPECT_EQ(waitProgramFor(b, 60), 1);
  const std::string line = "Another copy of " + program + " is running (" + lock + ")";
  EXPECT_EQ(readFile(second.err), line + "\n");
  EXPECT_EQ(readFile(second.output).compare(0, written.size(), written), 0)
      << "the first copy's output file was cut: " << readFile(second.output);
  EXPECT_EQ(readFile(second.output).find(line), std::string::npos) << readFile(second.output);
  EXPECT_NE(readFile(second.log).find("takeProgramLock: " + line + "\n"), std::string::npos) << readFile(second.log);
  EXPECT_TRUE(programRunning(a)) << readFile(first.err);
  EXPECT_TRUE(holdsLock(a, lock));

  // The kernel drops the lock of a killed copy: the next one starts.
  killProgram(a);
  // killProgram has reaped the first copy before this one starts, so its lock is already gone when
  // the third copy tries to take it.
  const Copy third = copy("third");
  const pid_t c = start(third);
  EXPECT_TRUE(waitUntil([&] { return holdsLock(c, lock); }, 60)) << readFile(third.err) << readFile(third.log);
  EXPECT_TRUE(programRunning(c)) << readFile(third.err);
  killProgram(c);
}

}  // namespace testsupport
