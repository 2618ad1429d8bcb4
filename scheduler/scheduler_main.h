// The scheduler daemon: command line, log file and levels, then the cycle.
#pragma once

namespace norva {

// main() of the scheduler: returns the exit status (0 after the usage, the
// version, or a database that no longer opens).
int ejecutaScheduler(int argc, char** argv);

}  // namespace norva
