#include "sys/signals.h"

#include <csignal>
#include <cstring>

namespace sys {
namespace {

bool setDisposition(int signal, void (*handler)(int)) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  return ::sigaction(signal, &a, nullptr) == 0;
}

}  // namespace

bool ignoreSignal(int signal) { return setDisposition(signal, SIG_IGN); }
bool defaultSignal(int signal) { return setDisposition(signal, SIG_DFL); }

void resetSignalsForExec() {
  // Handlers are reset by exec itself; ignored signals stay ignored unless
  // set back here. SIGKILL and SIGSTOP (and the C library's own) refuse.
  for (int s = 1; s < NSIG; ++s) setDisposition(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace sys
