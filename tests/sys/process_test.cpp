// External programs: stand-ins under the temporary root, reached through the
// path mapping, record what they were given.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/output.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "sys/signals.h"
#include "temp_root.h"

namespace {

using How = sys::ExitStatus::How;

class Process : public ::testing::Test {
 protected:
  // A shell stand-in at the fixed path `fixed`.
  void script(const std::string& fixed, const std::string& body) {
    const std::string file = root_.path(fixed);
    testsupport::writeFile(file, "#!/bin/sh\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
  }
  // The recording stand-in (sys_probe) at the fixed path `fixed`.
  void recorder(const std::string& fixed) {
    ASSERT_EQ(::symlink(SYS_PROBE_PATH, root_.path(fixed).c_str()), 0);
  }
  std::string recorded() { return testsupport::readFile(root_.dir() + "/tmp/argv.txt"); }
  std::string file(const std::string& fixed) { return testsupport::readFile(root_.dir() + fixed); }

  testsupport::TempRoot root_;
};

TEST_F(Process, TheArgumentVectorReachesTheMappedProgramAsGiven) {
  recorder("/usr/sbin/tool");
  root_.path("/tmp/x");
  const sys::ExitStatus s = sys::run({"/usr/sbin/tool", {"tool-as-named", "-a", "two words", ""}});
  EXPECT_EQ(s.how, How::Exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_TRUE(s.success());
  EXPECT_EQ(recorded(), "tool-as-named\n-a\ntwo words\n\n");

  // Without an argument vector the program's name is argv[0].
  sys::run({"/usr/sbin/tool", {}});
  EXPECT_EQ(recorded(), "tool-as-named\n-a\ntwo words\n\n/usr/sbin/tool\n");
}

TEST_F(Process, ANameIsLookedUpInTheMappedFoldersOfThePath) {
  recorder("/opt/bin/named");
  root_.path("/tmp/x");
  const char* before = std::getenv("PATH");
  const std::string saved = before ? before : "";
  ::setenv("PATH", "/nowhere:/opt/bin", 1);
  EXPECT_EQ(sys::programFile("named"), root_.dir() + "/opt/bin/named");
  EXPECT_EQ(sys::programFile("absent"), "");
  EXPECT_EQ(sys::programFile("/usr/bin/fixed"), root_.dir() + "/usr/bin/fixed");
  const sys::ExitStatus s = sys::run({"named", {"named", "1"}});
  const sys::ExitStatus absent = sys::run({"absent", {"absent"}});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(s.success());
  EXPECT_EQ(recorded(), "named\n1\n");
  EXPECT_EQ(absent.how, How::NotRun);
  EXPECT_EQ(absent.code, ENOENT);
}

TEST_F(Process, OutcomesOfTheChild) {
  script("/bin/three", "exit 3");
  script("/bin/killed", "kill -TERM $$");
  root_.path("/bin/plain");
  testsupport::writeFile(root_.dir() + "/bin/plain", "not a program\n");
  const struct {
    const char* program;
    How how;
    int code;
  } casos[] = {
      {"/bin/three", How::Exited, 3},
      {"/bin/killed", How::Signalled, SIGTERM},
      {"/bin/missing", How::NotRun, ENOENT},
      {"/bin/plain", How::NotRun, EACCES},
  };
  for (const auto& c : casos) {
    const sys::ExitStatus s = sys::run({c.program, {c.program}});
    EXPECT_EQ(s.how, c.how) << c.program;
    EXPECT_EQ(s.code, c.code) << c.program;
    EXPECT_FALSE(s.success()) << c.program;
  }
}

TEST_F(Process, AChildPastItsTimeIsKilledAndReaped) {
  script("/bin/slow", "echo $$ > " + root_.path("/tmp/pid") + "\nexec sleep 30");
  script("/bin/quick", "exit 4");
  const auto t0 = std::chrono::steady_clock::now();
  const sys::ExitStatus s = sys::run({"/bin/slow", {"slow"}}, 200);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s.how, How::TimedOut);
  EXPECT_GE(ms, 190.0);
  EXPECT_LT(ms, 5000.0);
  const pid_t pid = pid_t(std::atoi(file("/tmp/pid").c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1) << "reaped, not left a zombie";
  EXPECT_EQ(errno, ESRCH);

  const sys::ExitStatus q = sys::run({"/bin/quick", {"quick"}}, 5000);
  EXPECT_EQ(q.how, How::Exited);
  EXPECT_EQ(q.code, 4);
}

// The child starts its program with every signal at its default and none
// blocked, whatever the parent ignores or blocks. The script's shell becomes
// grep, which reads its own status: the shell's own mask while it forks a
// command (some shells block every signal around a fork) is not the child's.
TEST_F(Process, TheChildStartsWithDefaultSignalsAndAnEmptyMask) {
  script("/bin/signals", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > " + root_.path("/tmp/signals"));
  struct sigaction pipeBefore, usr1Before;
  ::sigaction(SIGPIPE, nullptr, &pipeBefore);
  ::sigaction(SIGUSR1, nullptr, &usr1Before);
  ASSERT_TRUE(sys::ignoreSignal(SIGPIPE));
  ASSERT_TRUE(sys::ignoreSignal(SIGUSR1));
  sigset_t usr2, maskBefore;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &usr2, &maskBefore);

  const sys::ExitStatus s = sys::run({"/bin/signals", {"signals"}});

  struct sigaction now;
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN) << "the parent keeps its own dispositions";
  ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
  ::sigaction(SIGPIPE, &pipeBefore, nullptr);
  ::sigaction(SIGUSR1, &usr1Before, nullptr);
  ASSERT_TRUE(s.success());
  const std::string status = file("/tmp/signals");
  std::istringstream lines(status);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    const unsigned long long bits = std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 16);
    const unsigned long long ours = (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGUSR1 - 1)) | (1ULL << (SIGUSR2 - 1));
    EXPECT_EQ(bits & ours, 0u) << line;
    ++seen;
  }
  EXPECT_EQ(seen, 2) << status;

  ASSERT_TRUE(sys::defaultSignal(SIGUSR1));
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ::sigaction(SIGUSR1, &usr1Before, nullptr);
  EXPECT_FALSE(sys::ignoreSignal(SIGKILL));
}

TEST_F(Process, AProgramBecomesAnother) {
  recorder("/usr/bin/next");
  root_.path("/tmp/x");
  const pid_t pid = ::fork();
  if (pid == 0) {
    sys::replaceProcess({"/usr/bin/next", {"next", "--from", "first"}});
    ::_exit(98);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(recorded(), "next\n--from\nfirst\n");

  errno = 0;
  sys::replaceProcess({"/usr/bin/missing", {"missing"}});
  EXPECT_EQ(errno, ENOENT) << "a failed exec returns";
}

// A program that clears its environment keeps the root it read at start:
// its fixed paths and the programs it runs by name stay under the root.
TEST_F(Process, AProgramThatClearsItsEnvironmentStillMapsItsPaths) {
  recorder("/usr/bin/probe");
  script("/usr/bin/after", "echo \"$0 $*\" > " + root_.path("/tmp/after"));
  const std::string out = root_.path("/tmp/out");
  sys::ExitStatus s;
  {
    sys::OutputToFile redirect(out);
    ASSERT_TRUE(redirect.ok());
    s = sys::run({"/usr/bin/probe", {"probe", "--clear-environment"}});
  }
  EXPECT_TRUE(s.success()) << s.code;
  EXPECT_EQ(testsupport::readFile(out), root_.dir() + "/dev/tralun\n");
  EXPECT_EQ(file("/tmp/after"), root_.dir() + "/usr/bin/after x y\n");
}

}  // namespace

namespace {

// A child started without waiting is looked at without blocking, and only
// that child is reaped; one that cannot exec ends with the status asked for.
TEST_F(Process, StartedWithoutWaitingAndPolled) {
  script("/bin/slowthree", "sleep 0.3\nexit 3");
  const int other = sys::start({"/bin/slowthree", {}});
  const int pid = sys::start({"/bin/slowthree", {}});
  ASSERT_GT(pid, 0);
  sys::ExitStatus s;
  EXPECT_FALSE(sys::poll(pid, s));
  const auto t0 = std::chrono::steady_clock::now();
  while (!sys::poll(pid, s)) {
    ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ::usleep(10000);
  }
  EXPECT_EQ(s.how, How::Exited);
  EXPECT_EQ(s.code, 3);
  // The other child was left for its own poll.
  while (!sys::poll(other, s)) ::usleep(10000);
  EXPECT_EQ(s.code, 3);
  EXPECT_TRUE(sys::poll(pid, s));  // already reaped: nothing to wait for
  EXPECT_EQ(s.how, How::NotRun);
  EXPECT_TRUE(sys::poll(0, s));
  EXPECT_EQ(s.how, How::NotRun);

  const std::string err = root_.dir() + "/err.txt";
  int missing = 0;
  {
    sys::OutputToFile to(err);
    missing = sys::start({"/bin/missing", {}}, "cannot run /bin/missing\n", 58);
    while (!sys::poll(missing, s)) ::usleep(10000);
  }
  EXPECT_EQ(s.how, How::Exited);
  EXPECT_EQ(s.code, 58);
  EXPECT_EQ(testsupport::readFile(err), "cannot run /bin/missing\n");
}

TEST_F(Process, OutputCaptured) {
  script("/bin/talk", "echo one; echo two >&2; printf 'three'; exit 2");
  std::string out = "old";
  sys::ExitStatus s = sys::runCapturing({"/bin/talk", {}}, out);
  EXPECT_EQ(s.code, 2);
  EXPECT_EQ(out, "one\nthree");
  s = sys::runCapturing({"/bin/talk", {}}, out, 5);
  EXPECT_EQ(out, "one\nt");
  s = sys::runCapturing({"/bin/missing", {}}, out);
  EXPECT_EQ(s.how, How::NotRun);
  EXPECT_EQ(out, "");
}

}  // namespace
