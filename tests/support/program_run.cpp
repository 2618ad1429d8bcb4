#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {
int statusOf(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }
}  // namespace

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& outPath, const std::string& errPath) {
  // Everything the child needs is made before the fork: between fork and
  // exec the child only makes system calls. A test process has threads (the
  // simulated peers), and one of them may hold the allocator's lock at the
  // fork; an allocation in the child (as putenv makes) would then wait for
  // ever.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* igual = std::strchr(*e, '=');
    const size_t largo = igual == nullptr ? std::strlen(*e) : size_t(igual - *e) + 1;
    bool sustituida = false;
    for (const auto& nueva : env) sustituida = sustituida || nueva.compare(0, largo, *e, largo) == 0;
    if (!sustituida) envp.push_back(*e);
  }
  for (const auto& nueva : env) envp.push_back(const_cast<char*>(nueva.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int waitProgram(pid_t pid) {
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid) return -1;
  return statusOf(st);
}

int waitProgramFor(pid_t pid, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &st, WNOHANG) == pid) return statusOf(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  killProgram(pid);
  return -1;
}

bool programRunning(pid_t pid) {
  int st = 0;
  return ::waitpid(pid, &st, WNOHANG) == 0;
}

void killProgram(pid_t pid) {
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

bool waitUntil(const std::function<bool()>& condition, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

ProgramGuard::~ProgramGuard() {
  for (const pid_t pid : pids_) {
    // Not reaped yet: still this process's child, so the id is its own.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) killProgram(pid);
  }
}

pid_t ProgramGuard::add(pid_t pid) {
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

}  // namespace testsupport
