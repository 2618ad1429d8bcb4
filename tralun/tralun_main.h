// The main daemon as a function: what `main` of the program tralun does.
//
// Opens the log with the ident "tralun", reads the command line (usage,
// version, missing database paths and range errors end it here), sends the
// standard streams to the log file when one is given, sets the log levels,
// starts the headend on "/dev/tralun" and runs its supervise loop. Returns
// the exit status: 1 when the headend cannot start, else the loop's result.
#pragma once

namespace norva_modules {

int ejecutaTralun(int argc, char** argv);

}  // namespace norva_modules
