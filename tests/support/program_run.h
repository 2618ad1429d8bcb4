// Running a built program as the start scripts do, for the program tests:
// its standard output and error stream go to files, its environment gains
// the test's variables (HEADEND_ROOT, HEADEND_TIME_SCALE, ...), and the test
// waits for it, polls for what it writes, or kills it.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Starts `program` (also its argv[0]) with `args`; `env` entries
// ("NAME=value") are added to the environment; the output streams go to
// `outPath` and `errPath`, truncated first.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& outPath, const std::string& errPath);

// Waits for `pid` to end: its exit status, or 128 + the signal that ended it.
int waitProgram(pid_t pid);

// The exit status (as waitProgram) once `pid` ends within `seconds`; -1 when
// it is still running then, and it is killed and reaped.
int waitProgramFor(pid_t pid, int seconds);

// True while `pid` has not ended.
bool programRunning(pid_t pid);

// Kills `pid` with SIGKILL and reaps it.
void killProgram(pid_t pid);

// Polls `condition` every 50 ms for up to `seconds`; its last value.
bool waitUntil(const std::function<bool()>& condition, int seconds);

// The programs a test started, killed and reaped when the guard goes (at the
// end of the test, also when a failed ASSERT returns before the test stopped
// them itself). A program the test has reaped already is left alone: only a
// process that is still a child of this one, running or ended, is killed.
class ProgramGuard {
 public:
  ProgramGuard() = default;
  ~ProgramGuard();
  ProgramGuard(const ProgramGuard&) = delete;
  ProgramGuard& operator=(const ProgramGuard&) = delete;

  // Guards `pid` (a failed start, below 1, is ignored); returns it.
  pid_t add(pid_t pid);

 private:
  std::vector<pid_t> pids_;
};

}  // namespace testsupport
