// External programs.
//
// A program is named as the system names it: a fixed absolute path
// ("/sbin/hwclock"), reached through the path mapping (sys::path), or a bare
// name ("ntpdate"), looked up in PATH like execvp() does (with a root set,
// each folder of PATH is mapped too, so tests put their stand-ins under the
// root). The argument vector is given whole, argv[0] included.
//
// The child starts with every signal at its default and none blocked, and
// inherits the standard descriptors; the system's other descriptors are
// opened close-on-exec. When the program cannot be started the child ends
// at once (_exit) and the caller is told why.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace sys {

struct Command {
  std::string program;            // fixed path or name (see above)
  std::vector<std::string> argv;  // argv[0] first; empty: just the program
};

struct ExitStatus {
  enum class How {
    Exited,     // code: the exit status
    Signalled,  // code: the signal that ended it
    TimedOut,   // killed (SIGKILL) and reaped when the time ran out; code: -1
    NotRun,     // fork or exec failed; code: errno
  };
  How how = How::NotRun;
  int code = -1;
  bool success() const { return how == How::Exited && code == 0; }
};

constexpr int kNoTimeout = -1;

// Runs the command and waits for it to end, for at most `timeoutMs` (real
// time) when one is given.
ExitStatus run(const Command& command, int timeoutMs = kNoTimeout);

// Replaces this process by the command (exec without fork); signal
// dispositions and mask are left as the caller set them. Returns only when
// that fails, with errno set.
void replaceProcess(const Command& command);

// Starts the command without waiting for it: the child's process id, or a
// negative value when fork fails (errno set). A child that cannot exec its
// program writes `execFailureText` (when not empty) on its standard error
// and ends with _exit(execFailureStatus), so the parent's buffered output is
// never flushed twice. The caller reaps the child with poll().
int start(const Command& command, const std::string& execFailureText = "", int execFailureStatus = 127);

// Looks once, without waiting, at a child started with start(): true when it
// has ended and is now reaped (status set); false while it still runs.
// A process id that is not a child of this process (or is <= 0) counts as
// ended with How::NotRun. Only that child is waited for, never any child.
bool poll(int pid, ExitStatus& status);

// Runs the command and waits for it like run(), with its standard output
// read into `output` (at most `maxBytes`; the rest is read and dropped).
ExitStatus runCapturing(const Command& command, std::string& output, size_t maxBytes = 65536);

// The file that runs for `program`: its mapped path, or the first executable
// file of that name in the (mapped) folders of PATH; "" when there is none.
std::string programFile(const std::string& program);

}  // namespace sys
