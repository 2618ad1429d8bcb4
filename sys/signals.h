// Signal dispositions.
//
// The system's programs install no signal handlers. What they change is
// whether a signal is ignored (SIGPIPE, so that a write to a closed pipe or
// socket fails with EPIPE instead of ending the program), and a child about
// to run another program starts that program with every signal at its
// default and none blocked.
#pragma once

namespace sys {

// The signal is ignored from now on; false when `signal` cannot be.
bool ignoreSignal(int signal);
// The signal gets its default action back; false when `signal` cannot.
bool defaultSignal(int signal);
// Every signal back to its default action and an empty signal mask. Only
// async-signal-safe calls: for the child between fork() and exec().
void resetSignalsForExec();

}  // namespace sys
