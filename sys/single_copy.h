// One copy of a daemon at a time.
//
// A daemon holds an exclusive flock on "/var/run/<program>.lock" (a fixed
// path, mapped through sys::path) for as long as it runs. The kernel drops
// the lock when the process ends, however it ends, so a copy killed with
// SIGKILL never blocks the next one; the file holds nothing and is never
// removed. The lock file is opened without following a link and the folder
// must be a directory of the program's own user that no one else can write,
// so another user cannot point the file elsewhere or hold the lock.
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
//    is not fit (a link, another user's folder, a folder others can write).
// The folder is created (0755) when missing.
int takeProgramLock(const std::string& program);

}  // namespace sys
