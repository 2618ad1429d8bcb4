// One copy of a daemon at a time.
//
// A daemon holds an exclusive flock on "/var/run/<program>.lock" (a fixed
// path, mapped through sys::path) for as long as it runs. The kernel drops
// the lock when the process ends, however it ends, so a copy killed with
// SIGKILL never blocks the next one; the file holds nothing and is never
// removed. The lock file is opened without following a link, must be a
// regular file of the program's own user that neither its group nor others
// may read or write, and the folder must be a directory of that user that no
// one else can write, so another user cannot point the file elsewhere or
// hold the lock. A daemon takes its lock before it opens its log file or a
// database, so that a refused copy changes nothing.
#pragma once
#include <string>

namespace sys {

// The lock file of `program`: "/var/run/<program>.lock", mapped.
std::string programLockPath(const std::string& program);

// Takes the lock of `program`; the descriptor that holds it (close-on-exec;
// the caller keeps it open for the life of the process), or -1 after one line
// at error level and the same line on standard error:
//  - "Another copy of <program> is running (<lock path>)" when the lock is
//    held;
//  - "Cannot take the lock <lock path>: <reason>" when the file or its folder
//    is not fit (a link, another user's file or folder, a file others may
//    read or write, a folder others can write).
// The folder is created (0755) when missing.
int takeProgramLock(const std::string& program);

}  // namespace sys
