// libfaultshim.so: the fault bench's library, loaded with LD_PRELOAD into the
// programs of a plain build only (a sanitizer build takes no second preload).
// Nothing of the programs is changed.
//
// The wall clock's probe (FAULTSHIM_CLOCK_LOG names a file): each time the
// wall time the program reads (gettimeofday, time, clock_gettime of a
// real-time clock; through whatever is preloaded after this library, the
// bench's movable clock) stands at another whole number of seconds from the
// machine's real time, one line "<pid> <offset seconds>" is appended to the
// file. The bench learns so that the program saw each step of its clock.
//
// I/O faults on demand (FAULTSHIM_IO names a file of rules, read again when
// it changes, at most every 50 ms): one rule a line,
//   <op> <path suffix> <error>
// op read (read, pread), write (write, pwrite), sync (fsync, fdatasync) or
// damage (a read that succeeds with its bytes scrambled from the second
// 512-byte block on: a damaged page, the file's header left whole); error
// an errno name (EIO, ENOSPC, EROFS, EDQUOT); the rule takes every such call
// on a descriptor whose file's path ends in the suffix (a '?' in it: any one
// character but '/', as in "write .state.?????? ENOSPC" for the temporary
// files a program writes before renaming them into place). Each call it fails
// adds a line "<pid> <op> <path>" to the file named by FAULTSHIM_IO_LOG when
// it is set (the bench's proof that the fault was met).
//
// A stop right after one of the program's own writes: a rule line
//   stop <op> <path suffix>
// op write (write, pwrite), sync (fsync, fdatasync) or unlink, stops the
// process (SIGSTOP, raised in the process itself) right after its next such
// call that succeeded on a file whose path ends in the suffix, once the line
// "<pid> stopped <path>" is in the log; the bench kills it there. The rule
// fires once per reading of the rules' file: continued, the process goes
// on. A SQLite database's transaction is committed (in its rollback
// journal's default mode) when its journal is deleted: "stop unlink
// status.db-journal" stops the process right after a commit, before
// anything after it ran; its sync of the database itself comes before the
// commit, while the journal could still take the transaction back.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// --- the machine's own clocks, never through the interposed functions --------

struct timespec rawClock(clockid_t id) {
  struct timespec ts{};
  syscall(SYS_clock_gettime, id, &ts);
  return ts;
}

int64_t monotonicMillis() {
  const struct timespec ts = rawClock(CLOCK_MONOTONIC);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void appendLine(const char* file, const char* line) {
  const int fd = int(syscall(SYS_open, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd < 0) return;
  syscall(SYS_write, fd, line, strlen(line));
  syscall(SYS_close, fd);
}

// The movable clock's settings (the FAKETIME* variables and NO_FAKE_STAT of
// the library preloaded after this one), kept while the library loads: that
// library reads them again whenever its cache of the time stamp file runs
// out, and a program that clears its environment at start (trapcast) would
// leave it on the real clock. getenv below answers these names from here
// once the environment no longer has them; the program's environment itself
// (what it reads, what its children get) is left as it is.
constexpr int kClockSettings = 16;
char* clockSettings[kClockSettings];
int clockSettingCount = 0;

bool isClockSetting(const char* entry) {
  return strncmp(entry, "FAKETIME", 8) == 0 || strncmp(entry, "NO_FAKE_STAT=", 13) == 0;
}

// The value of `name` in a list of "NAME=value" entries, nullptr if absent.
char* valueIn(char* const* entries, int count, const char* name) {
  const size_t n = strlen(name);
  for (int i = 0; (count < 0 || i < count) && entries != nullptr && entries[i] != nullptr; ++i)
    if (strncmp(entries[i], name, n) == 0 && entries[i][n] == '=') return entries[i] + n + 1;
  return nullptr;
}

// The files named by the environment, read while the library loads: a
// program that clears its environment at start (trapcast) keeps them.
struct Files {
  const char* clockLog = nullptr;
  const char* io = nullptr;
  const char* ioLog = nullptr;
};

Files& files() {
  static Files f;
  return f;
}

const char* kept(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? strdup(v) : nullptr;
}

__attribute__((constructor)) void readFiles() {
  for (char** e = environ; e != nullptr && *e != nullptr && clockSettingCount < kClockSettings; ++e)
    if (isClockSetting(*e)) clockSettings[clockSettingCount++] = strdup(*e);
  files().clockLog = kept("FAULTSHIM_CLOCK_LOG");
  files().io = kept("FAULTSHIM_IO");
  files().ioLog = kept("FAULTSHIM_IO_LOG");
}

// --- the clock's probe ---------------------------------------------------------

std::atomic<int64_t> lastOffset{INT64_MIN};

// `nanos` -1: a reading of whole seconds (time()), taken only when the real
// clock is not near a second's turn, so that both readings fall in the same
// second.
void sawWallTime(int64_t seconds, int64_t nanos) {
  const char* log = files().clockLog;
  if (log == nullptr) return;
  const struct timespec real = rawClock(CLOCK_REALTIME);
  int64_t offset;
  if (nanos < 0) {
    if (real.tv_nsec < 20000000 || real.tv_nsec > 980000000) return;
    offset = seconds - int64_t(real.tv_sec);
  } else {
    const int64_t apart = (seconds - int64_t(real.tv_sec)) * 1000000000 + nanos - real.tv_nsec;
    offset = (apart + (apart >= 0 ? 500000000 : -500000000)) / 1000000000;
  }
  if (lastOffset.exchange(offset) == offset) return;
  char line[64];
  snprintf(line, sizeof line, "%ld %lld\n", long(getpid()), static_cast<long long>(offset));
  appendLine(log, line);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// --- the I/O rules -------------------------------------------------------------

enum Op { kRead, kWrite, kSync, kDamage, kUnlink, kOps };

const char* const kOpNames[kOps] = {"read", "write", "sync", "damage", "unlink"};

struct Rule {
  Op op;
  bool stop;   // a stop right after the call, not an error in its place
  bool spent;  // a stop that fired (until the rules' file changes)
  char suffix[128];
  int error;
};

constexpr int kMaxRules = 16;

struct Rules {
  std::mutex lock;
  Rule rule[kMaxRules];
  int count = 0;
  int64_t checkedAt = -1000;
  struct timespec mtime{};
  off_t size = -1;
};

Rules& rules() {
  static Rules r;
  return r;
}

int errorNamed(const char* name) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}};
  for (const auto& n : names)
    if (strcmp(n.name, name) == 0) return n.value;
  return EIO;
}

bool opNamed(const char* name, Op& op) {
  for (int i = 0; i < kOps; ++i)
    if (strcmp(kOpNames[i], name) == 0) {
      op = Op(i);
      return true;
    }
  return false;
}

void readRules(Rules& r, const char* file) {
  r.count = 0;
  FILE* f = fopen(file, "re");
  if (f == nullptr) return;
  char first[16], second[128], third[128];
  while (r.count < kMaxRules && fscanf(f, "%15s %127s %127s", first, second, third) == 3) {
    Rule& rule = r.rule[r.count];
    rule.stop = strcmp(first, "stop") == 0;
    rule.spent = false;
    rule.error = 0;
    if (rule.stop) {
      // stop <op> <suffix>: after a write, a sync or an unlink only.
      if (!opNamed(second, rule.op) || rule.op == kRead || rule.op == kDamage) continue;
      snprintf(rule.suffix, sizeof rule.suffix, "%s", third);
    } else {
      if (!opNamed(first, rule.op) || rule.op == kUnlink) continue;
      snprintf(rule.suffix, sizeof rule.suffix, "%s", second);
      rule.error = errorNamed(third);
    }
    ++r.count;
  }
  fclose(f);
}

thread_local bool inside = false;  // the rules' own reads pass untouched

// Whether the rules apply to this call: not to the rules' own reads, which
// hold their lock.
bool ruled() { return files().io != nullptr && !inside; }

// The rules read again when their file changed (at most every 50 ms);
// false when there are none. Called with r.lock held.
bool current(Rules& r) {
  const char* file = files().io;
  const int64_t now = monotonicMillis();
  if (now - r.checkedAt >= 50) {
    r.checkedAt = now;
    struct stat st{};
    const bool there = syscall(SYS_stat, file, &st) == 0;
    if (!there) {
      r.count = 0;
      r.size = -1;
    } else if (st.st_mtim.tv_sec != r.mtime.tv_sec || st.st_mtim.tv_nsec != r.mtime.tv_nsec ||
               st.st_size != r.size) {
      r.mtime = st.st_mtim;
      r.size = st.st_size;
      inside = true;
      readRules(r, file);
      inside = false;
    }
  }
  return r.count > 0;
}

// The path of the file open on `fd`; false when it has none.
bool pathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = syscall(SYS_readlink, link, path, size - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return true;
}

// Whether `path` ends in `suffix`, each '?' of which stands for any one
// character but '/' (the random end of a temporary file's name).
bool endsIn(const char* path, const char* suffix) {
  const size_t n = strlen(path), len = strlen(suffix);
  if (n < len) return false;
  const char* tail = path + n - len;
  for (size_t i = 0; i < len; ++i)
    if (suffix[i] == '?' ? tail[i] == '/' : tail[i] != suffix[i]) return false;
  return true;
}

Rule* matching(Rules& r, Op op, bool stop, const char* path) {
  for (int i = 0; i < r.count; ++i) {
    Rule& rule = r.rule[i];
    if (rule.op == op && rule.stop == stop && endsIn(path, rule.suffix)) return &rule;
  }
  return nullptr;
}

// The error the rules give this call on `fd` (0: none), and the file's path.
int ruleFor(Op op, int fd, char* path, size_t size) {
  if (!ruled()) return 0;
  Rules& r = rules();
  std::lock_guard<std::mutex> hold(r.lock);
  if (!current(r) || !pathOf(fd, path, size)) return 0;
  const Rule* rule = matching(r, op, false, path);
  return rule != nullptr ? rule->error : 0;
}

void logLine(const char* what, const char* path) {
  const char* log = files().ioLog;
  if (log == nullptr) return;
  char line[600];
  snprintf(line, sizeof line, "%ld %s %s\n", long(getpid()), what, path);
  appendLine(log, line);
}

bool failed(Op op, int fd) {
  char path[512];
  const int error = ruleFor(op, fd, path, sizeof path);
  if (error == 0) return false;
  logLine(kOpNames[op], path);
  errno = error;
  return true;
}

// After a call that succeeded: the process stopped here when an armed stop
// rule names the call and its file (`path`, or the file open on `fd`).
void stopAfter(Op op, int fd, const char* path) {
  if (!ruled()) return;
  char own[512];
  {
    Rules& r = rules();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!current(r)) return;
    if (path == nullptr) {
      if (!pathOf(fd, own, sizeof own)) return;
      path = own;
    }
    Rule* rule = matching(r, op, true, path);
    if (rule == nullptr || rule->spent) return;
    rule->spent = true;
  }
  const int saved = errno;
  logLine("stopped", path);
  raise(SIGSTOP);
  errno = saved;
}

void damage(int fd, void* buf, ssize_t got, off_t at) {
  if (got <= 0) return;
  char path[512];
  if (ruleFor(kDamage, fd, path, sizeof path) == 0) return;
  unsigned char* b = static_cast<unsigned char*>(buf);
  for (ssize_t i = 0; i < got; ++i)
    if (at + i >= 512) b[i] ^= 0x5a;
  logLine("damage", path);
}

}  // namespace

extern "C" {

// As the C library's, and the movable clock's settings the environment held
// at load when it has them no more.
char* getenv(const char* name) {
  char* v = valueIn(environ, -1, name);
  return v != nullptr ? v : valueIn(clockSettings, clockSettingCount, name);
}

int gettimeofday(struct timeval* tv, void* tz) {
  static auto real = next<int (*)(struct timeval*, void*)>("gettimeofday");
  const int r = real(tv, tz);
  if (r == 0) sawWallTime(tv->tv_sec, int64_t(tv->tv_usec) * 1000);
  return r;
}

time_t time(time_t* out) {
  static auto real = next<time_t (*)(time_t*)>("time");
  const time_t t = real(out);
  if (t != time_t(-1)) sawWallTime(t, -1);
  return t;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  static auto real = next<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  const int r = real(id, ts);
  if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) sawWallTime(ts->tv_sec, ts->tv_nsec);
  return r;
}

ssize_t read(int fd, void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (failed(kRead, fd)) return -1;
  return real(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (failed(kRead, fd)) return -1;
  const ssize_t got = real(fd, buf, n, at);
  damage(fd, buf, got, at);
  return got;
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (failed(kRead, fd)) return -1;
  const ssize_t got = real(fd, buf, n, at);
  damage(fd, buf, got, off_t(at));
  return got;
}

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (failed(kWrite, fd)) return -1;
  const ssize_t done = real(fd, buf, n);
  if (done >= 0) stopAfter(kWrite, fd, nullptr);
  return done;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (failed(kWrite, fd)) return -1;
  const ssize_t done = real(fd, buf, n, at);
  if (done >= 0) stopAfter(kWrite, fd, nullptr);
  return done;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (failed(kWrite, fd)) return -1;
  const ssize_t done = real(fd, buf, n, at);
  if (done >= 0) stopAfter(kWrite, fd, nullptr);
  return done;
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (failed(kSync, fd)) return -1;
  const int done = real(fd);
  if (done >= 0) stopAfter(kSync, fd, nullptr);
  return done;
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (failed(kSync, fd)) return -1;
  const int done = real(fd);
  if (done >= 0) stopAfter(kSync, fd, nullptr);
  return done;
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  const int done = real(path);
  if (done == 0) stopAfter(kUnlink, -1, path);
  return done;
}

}  // extern "C"
