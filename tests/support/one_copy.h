// The one-copy check of a daemon, for its program test.
//
//   testsupport::expectOneCopyAtATime(root, "vigil", [&](const testsupport::Copy& c) {
//     return testsupport::startProgram(VIGIL_PATH, args, {"HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
//   });
//
// With the program's lock file at "/var/run/<program>.lock" under the root:
//  - a link planted there (to a file of the test): the copy ends with status
//    1 and "Cannot take the lock <path>: ..." and the link's target is
//    untouched;
//  - a first copy takes the lock and keeps it (seen in /proc/locks, without
//    touching the lock, so the check never races with the program);
//  - a second copy started beside it ends with status 1 and "Another copy of
//    <program> is running (<path>)" on its error stream and in its log, while
//    the first runs on with its lock; the output file that both were told to
//    write to (Copy::output, for a program with a log file option) still
//    holds what the first wrote there, and nothing of the second;
//  - the first killed with SIGKILL, a new copy takes the lock.
// `start` starts one copy as the program test runs it, its output streams and
// log lines (HEADEND_LOG_FILE) going to the files it is given; a program that
// takes a log file option (-l) is given `output` there, the same file for
// every copy.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

#include "temp_root.h"

namespace testsupport {

struct Copy {
  std::string out, err, log;
  std::string output;  // the same for every copy
};

// True when the process `pid` holds an flock on the file at `path`
// (/proc/locks).
bool holdsLock(pid_t pid, const std::string& path);

void expectOneCopyAtATime(const TempRoot& root, const std::string& program,
                          const std::function<pid_t(const Copy&)>& start);

}  // namespace testsupport
