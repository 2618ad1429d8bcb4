/*
 * Starts external programs with fork and exec, building the argument vector and the file to run
 * before fork so the child only resets signals, execs and writes. run() and runCapturing() learn
 * of a failed exec through a close-on-exec pipe: a successful exec closes it unwritten, and a
 * failed one writes errno into it. run() waits with an optional timeout, on a process descriptor
 * when the kernel has one and by polling otherwise. start() and poll() split starting from
 * reaping, and replaceProcess() execs in place. Program names go through the root mapping.
 */
#include "sys/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/paths.h"
#include "sys/signals.h"

namespace sys {
namespace {

// execvp()'s search path when PATH is unset (a program that cleared its
// environment).
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

// A program without '/' is a bare name to look up in PATH.
bool isName(const std::string& program) { return program.find('/') == std::string::npos; }

// Everything exec needs, built before fork: the child only calls
// async-signal-safe functions.
struct Prepared {
  std::string file;  // the file to execv, or the name to execvp
  bool search = false;
  std::vector<std::string> args;
  std::vector<char*> argv;

  // An empty argv gets the program itself as argv[0].
  explicit Prepared(const Command& c) : args(c.argv) {
    if (args.empty()) args.push_back(c.program);
    // With no root, execvp searches PATH itself. Otherwise programFile() gives the mapped file;
    // when it finds none, sys::path() of the program is used, which leaves a bare name unchanged.
    if (isName(c.program) && root().empty()) {
      file = c.program;
      search = true;
    } else {
      file = programFile(c.program);
      if (file.empty()) file = sys::path(c.program);
    }
    // The pointers lead into args' strings and stay valid because args is not changed afterwards.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
  }
  void exec() const {
    if (search) ::execvp(file.c_str(), argv.data());
    else ::execv(file.c_str(), argv.data());
  }
};

// Every other status is treated as a signal. waitpid is never given WUNTRACED here, so stopped
// children are not reported.
ExitStatus fromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.how = ExitStatus::How::Exited;
    s.code = WEXITSTATUS(st);
  } else {
    s.how = ExitStatus::How::Signalled;
    s.code = WTERMSIG(st);
  }
  return s;
}

// Retries after signals; on any other failure it returns false with errno set.
bool reap(pid_t pid, int& st) {
  for (;;) {
    if (::waitpid(pid, &st, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

int64_t millisNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // A monotonic clock, so changes to the wall clock do not stretch or cut a timeout.
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to `timeoutMs` for the child to end; true when it did (st set).
bool waitFor(pid_t pid, int timeoutMs, int& st) {
  const int64_t end = millisNow() + timeoutMs;
#ifdef SYS_pidfd_open
  // The descriptor becomes readable once the child ends.
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const int64_t left = end - millisNow();
      struct pollfd p = {pidfd, POLLIN, 0};
      // When time is already up, no poll is made and r is 0.
      const int r = left > 0 ? ::poll(&p, 1, int(left)) : 0;
      if (r < 0 && errno == EINTR) continue;
      ::close(pidfd);
      if (r > 0) return reap(pid, st);
      // A last check without waiting catches a child that ended at the deadline or after a poll
      // error.
      return ::waitpid(pid, &st, WNOHANG) == pid;
    }
  }
#endif
  // Kernels without process descriptors: look every 10 ms.
  for (;;) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (millisNow() >= end) return false;
    struct timespec step = {0, 10 * 1000000L};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace

std::string programFile(const std::string& program) {
  if (!isName(program)) return sys::path(program);
  const char* env = std::getenv("PATH");
  const std::string searchPath = env != nullptr ? env : kDefaultSearchPath;
  size_t start = 0;
  for (;;) {
    const size_t colon = searchPath.find(':', start);
    std::string dir = searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty element of PATH means the current folder. For example, "/bin::/usr/bin" searches
    // "." second.
    if (dir.empty()) dir = ".";
    // With root "/tmp/r", "ntpdate" in "/usr/bin" is looked for at "/tmp/r/usr/bin/ntpdate".
    const std::string file = sys::path(dir + "/" + program);
    if (::access(file.c_str(), X_OK) == 0) return file;
    if (colon == std::string::npos) return std::string();
    start = colon + 1;
  }
}

ExitStatus run(const Command& command, int timeoutMs) {
  const Prepared prepared(command);
  // The child reports a failed exec through this pipe; a successful exec
  // closes it.
  int report[2];
  // Close-on-exec makes a successful exec close the child's write end.
  if (::pipe2(report, O_CLOEXEC) != 0) return {ExitStatus::How::NotRun, errno};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {ExitStatus::How::NotRun, err};
  }
  if (pid == 0) {
    ::close(report[0]);
    resetSignalsForExec();
    prepared.exec();
    const int err = errno;
    ssize_t w = ::write(report[1], &err, sizeof err);
    (void)w;
    ::_exit(127);
  }
  ::close(report[1]);
  int execError = 0;
  ssize_t n;
  // The parent has closed its write end, so this read ends at EOF (0) after a successful exec, or
  // with errno's bytes after a failed one.
  do {
    n = ::read(report[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);

  int st = 0;
  // The failed child has ended with _exit(127); reaping it leaves no zombie.
  if (n == ssize_t(sizeof execError)) {
    reap(pid, st);
    return {ExitStatus::How::NotRun, execError};
  }
  // A negative timeout waits without limit.
  if (timeoutMs < 0) {
    if (!reap(pid, st)) return {ExitStatus::How::NotRun, errno};
    return fromWaitStatus(st);
  }
  if (waitFor(pid, timeoutMs, st)) return fromWaitStatus(st);
  ::kill(pid, SIGKILL);
  // Reaped after SIGKILL so the killed child leaves no zombie.
  reap(pid, st);
  return {ExitStatus::How::TimedOut, -1};
}

// There is no report pipe, so a failed exec shows to the parent only through the child's exit
// status.
int start(const Command& command, const std::string& execFailureText, int execFailureStatus) {
  const Prepared prepared(command);
  const pid_t pid = ::fork();
  if (pid != 0) return int(pid);
  resetSignalsForExec();
  prepared.exec();
  // write() is used instead of a stream, so no buffer copied by fork is flushed a second time.
  if (!execFailureText.empty()) {
    ssize_t w = ::write(2, execFailureText.data(), execFailureText.size());
    (void)w;
  }
  ::_exit(execFailureStatus);
}

bool poll(int pid, ExitStatus& status) {
  // waitpid with 0 or a negative pid would wait for a group or for any child, so such pids are
  // answered here.
  if (pid <= 0) {
    status = {ExitStatus::How::NotRun, ECHILD};
    return true;
  }
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_t(pid), &st, WNOHANG);
    // 0 means the child still runs.
    if (r == 0) return false;
    if (r == pid_t(pid)) {
      status = fromWaitStatus(st);
      return true;
    }
    // A pid that is not this process's child gives ECHILD here.
    if (errno == EINTR) continue;
    status = {ExitStatus::How::NotRun, errno};
    return true;
  }
}

ExitStatus runCapturing(const Command& command, std::string& output, size_t maxBytes) {
  output.clear();
  const Prepared prepared(command);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {ExitStatus::How::NotRun, errno};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return {ExitStatus::How::NotRun, err};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    for (int fd : {out[0], out[1], report[0], report[1]}) ::close(fd);
    return {ExitStatus::How::NotRun, err};
  }
  if (pid == 0) {
    ::close(report[0]);
    ::close(out[0]);
    // Only standard output goes into the pipe; standard error stays inherited. The descriptor
    // copied by dup2 does not close on exec.
    if (::dup2(out[1], 1) < 0) ::_exit(127);
    resetSignalsForExec();
    prepared.exec();
    const int err = errno;
    ssize_t w = ::write(report[1], &err, sizeof err);
    (void)w;
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(out[1]);
  char buffer[4096];
  // Reads until every holder of the write end has closed it, including the children the program
  // starts.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once maxBytes is reached, reading goes on so the child never blocks on a full pipe. With
    // maxBytes 5000, a first 4096-byte read is kept whole, and a second keeps 904.
    const size_t room = maxBytes > output.size() ? maxBytes - output.size() : 0;
    output.append(buffer, size_t(n) < room ? size_t(n) : room);
  }
  ::close(out[0]);
  int execError = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int st = 0;
  // A full errno value means exec failed; the child is reaped before NotRun is returned.
  if (n == ssize_t(sizeof execError)) {
    reap(pid, st);
    return {ExitStatus::How::NotRun, execError};
  }
  if (!reap(pid, st)) return {ExitStatus::How::NotRun, errno};
  return fromWaitStatus(st);
}

void replaceProcess(const Command& command) {
  // Signals are not reset; on failure control returns with errno set by exec.
  const Prepared prepared(command);
  prepared.exec();
}

}  // namespace sys
