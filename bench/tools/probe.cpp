// libbenchprobe.so: measures the main daemon from inside, loaded with
// LD_PRELOAD by the benchmark. Nothing of the daemon is changed.
//
// It counts, from the process start:
//  - SQL statements: every SQLite connection the process opens gets a
//    statement trace;
//  - pauses: the time asked of nanosleep/clock_nanosleep/usleep/sleep (the
//    process's own sleeps; waits for bus bytes use poll/select and are not
//    pauses);
//  - bus bytes: bytes written to and read from the descriptor opened on a path
//    ending in "/dev/tralun";
//  - file syncs: the calls of fsync/fdatasync (the database's commits) and
//    the wall time spent in them;
//  - pauses by length: those of the bus's pause after an answer (0.1 s),
//    those of the supervise loop's idle pause (1 s), and any other (count
//    and time), each length divided by HEADEND_TIME_SCALE when it is set;
//    with BENCH_PROBE_SITES, a 1 s pause is told by where it is asked for:
//    the file holds lines "<class> <start> <size>" (class idle or step,
//    address and size in hex as nm gives them for the daemon's executable); a 1 s
//    pause asked for from inside an idle range is the loop's idle pause, from
//    inside a step range one of the pauses of the module steps, from
//    anywhere else another pause;
//  - the cycle's periodic work: "vacuum" statements, and inserts into
//    tralunStats (the statistics pass);
//  - log lines: the syslog calls by level (the C library's
//    syslog/vsyslog and their checked forms), with the CPU time (of the
//    calling thread, user + system) and the wall time spent in them: where no
//    system logger listens on /dev/log, a daemon that opened the log with
//    LOG_CONS writes each line to /dev/console in that call;
// and each time a statement whose text contains the cycle mark
// (BENCH_CYCLE_MARK, default "subtimezone": the time-zone read that the
// daemon makes once per supervise cycle) starts, it appends one line to the
// file named by BENCH_PROBE_OUT:
//   wall_ns cpu_ns statements pause_ns bus_tx bus_rx exchanges failed rss_kb
//   maxrss_kb sys_ns sync_ns syncs answer_pauses idle_pauses other_pauses
//   other_pause_ns vacuums statistics_passes step_pauses log_emerg log_alert
//   log_crit log_err log_warning log_notice log_info log_debug log_cpu_ns
//   log_wall_ns
// wall_ns is CLOCK_MONOTONIC, cpu_ns the process CPU time (user + system),
// sys_ns its system part, exchanges and failed the bus library's own
// send-attempt counters, rss_kb the resident size now, maxrss_kb its peak as
// getrusage reports it.
// BENCH_PROBE_SQL names a file that receives every statement's text, one per
// line, behind its CLOCK_MONOTONIC time (for looking into a cycle; it costs
// the daemon a write per statement).
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <sys/auxv.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <string>
#include <vector>

namespace {

struct Counters {
  uint64_t statements = 0;
  uint64_t pauseNs = 0;
  uint64_t busTx = 0;
  uint64_t busRx = 0;
  uint64_t syncNs = 0;
  uint64_t syncs = 0;
  uint64_t answerPauses = 0;
  uint64_t idlePauses = 0;
  uint64_t otherPauses = 0;
  uint64_t otherPauseNs = 0;
  uint64_t vacuums = 0;
  uint64_t statisticsPasses = 0;
  uint64_t stepPauses = 0;
  uint64_t logLines[8] = {};
  uint64_t logCpuNs = 0;
  uint64_t logWallNs = 0;
};

Counters g;
int g_busFd = -1;
int g_outFd = -2;  // -2: not opened yet, -1: no output
int g_sqlFd = -2;
const char* g_mark = nullptr;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

uint64_t nanos(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t toNanos(const struct timespec* ts) {
  return ts == nullptr ? 0 : uint64_t(ts->tv_sec) * 1000000000u + uint64_t(ts->tv_nsec);
}

bool isBusPath(const char* path) {
  static const char kSuffix[] = "/dev/tralun";
  if (path == nullptr) return false;
  const size_t n = std::strlen(path), k = sizeof kSuffix - 1;
  return n >= k && std::strcmp(path + n - k, kSuffix) == 0;
}

long residentKb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int outputFd(int& fd, const char* variable) {
  if (fd == -2) {
    const char* path = std::getenv(variable);
    fd = path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  return fd;
}

void writeStatement(const char* sql) {
  if (outputFd(g_sqlFd, "BENCH_PROBE_SQL") < 0) return;
  char stamp[32];
  const int n = std::snprintf(stamp, sizeof stamp, "%llu ", (unsigned long long)nanos(CLOCK_MONOTONIC));
  std::string line(stamp, size_t(n > 0 ? n : 0));
  line += sql;
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += '\n';
  ssize_t w = ::write(g_sqlFd, line.data(), line.size());
  (void)w;
}

void writeMark() {
  if (outputFd(g_outFd, "BENCH_PROBE_OUT") < 0) return;
  using Counter = int (*)();
  static Counter sent = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "getNumIntentosEnvioRealizados_tralun"));
  static Counter failed = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "getNumIntentosEnvioFallidos_tralun"));
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const uint64_t sysNs = uint64_t(ru.ru_stime.tv_sec) * 1000000000u + uint64_t(ru.ru_stime.tv_usec) * 1000u;
  char line[640];
  int n = std::snprintf(line, sizeof line,
                              "%llu %llu %llu %llu %llu %llu %d %d %ld %ld %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                              (unsigned long long)nanos(CLOCK_MONOTONIC),
                              (unsigned long long)nanos(CLOCK_PROCESS_CPUTIME_ID),
                              (unsigned long long)g.statements, (unsigned long long)g.pauseNs,
                              (unsigned long long)g.busTx, (unsigned long long)g.busRx,
                              sent != nullptr ? sent() : -1, failed != nullptr ? failed() : -1,
                              residentKb(), ru.ru_maxrss, (unsigned long long)sysNs,
                              (unsigned long long)g.syncNs, (unsigned long long)g.syncs,
                              (unsigned long long)g.answerPauses, (unsigned long long)g.idlePauses,
                              (unsigned long long)g.otherPauses, (unsigned long long)g.otherPauseNs,
                              (unsigned long long)g.vacuums, (unsigned long long)g.statisticsPasses,
                              (unsigned long long)g.stepPauses);
  for (int level = 0; level < 8 && n > 0 && size_t(n) < sizeof line; ++level)
    n += std::snprintf(line + n, sizeof line - size_t(n), " %llu", (unsigned long long)g.logLines[level]);
  if (n > 0 && size_t(n) < sizeof line)
    n += std::snprintf(line + n, sizeof line - size_t(n), " %llu %llu\n", (unsigned long long)g.logCpuNs,
                       (unsigned long long)g.logWallNs);
  if (n > 0 && size_t(n) < sizeof line) {
    ssize_t w = ::write(g_outFd, line, size_t(n));
    (void)w;
  }
}

int onStatement(unsigned type, void*, void*, void* text) {
  if (type != SQLITE_TRACE_STMT) return 0;
  ++g.statements;
  if (g_mark == nullptr) {
    const char* m = std::getenv("BENCH_CYCLE_MARK");
    g_mark = (m != nullptr && *m != '\0') ? m : "subtimezone";
  }
  const char* sql = static_cast<const char*>(text);
  if (sql != nullptr) {
    writeStatement(sql);
    if (strncasecmp(sql, "vacuum", 6) == 0) ++g.vacuums;
    if (strncasecmp(sql, "INSERT INTO tralunStats", 23) == 0) ++g.statisticsPasses;
  }
  if (sql != nullptr && std::strstr(sql, g_mark) != nullptr) writeMark();
  return 0;
}

void traceConnection(sqlite3* db) {
  if (db != nullptr) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, nullptr);
}

// The clock scale of the daemon (HEADEND_TIME_SCALE, 1 when unset or not a
// number above 1), by which its pauses are shortened.
double timeScale() {
  static double scale = 0;
  if (scale == 0) {
    const char* v = std::getenv("HEADEND_TIME_SCALE");
    const double x = v != nullptr ? std::strtod(v, nullptr) : 1.0;
    scale = x > 1.0 ? x : 1.0;
  }
  return scale;
}

// Address ranges of the daemon's executable where its 1 s pauses may be
// asked for (BENCH_PROBE_SITES).
struct Site {
  bool idle;
  uintptr_t start, end;
};

const std::vector<Site>* sites() {
  static std::vector<Site>* loaded = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const char* path = std::getenv("BENCH_PROBE_SITES");
    FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (f != nullptr) {
      loaded = new std::vector<Site>;
      char kind[16];
      unsigned long start = 0, size = 0;
      while (std::fscanf(f, "%15s %lx %lx", kind, &start, &size) == 3)
        loaded->push_back({std::strcmp(kind, "idle") == 0, uintptr_t(start), uintptr_t(start + size)});
      std::fclose(f);
    }
  }
  return loaded;
}

enum class Origin { kIdle, kStep, kOther };

// Where a pause is asked for: the first frame of the call stack inside the
// daemon's executable, looked up in the site ranges.
Origin originOfPause() {
  const std::vector<Site>* s = sites();
  if (s == nullptr) return Origin::kIdle;
  void* frames[16];
  const int n = backtrace(frames, 16);
  // The executable is the object that holds the program's entry point; nm
  // gives its addresses relative to its start when it is position
  // independent, absolute otherwise.
  static void* mainBase = nullptr;
  static uintptr_t offset = 0;
  if (mainBase == nullptr) {
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(getauxval(AT_ENTRY)), &self) == 0) return Origin::kOther;
    mainBase = self.dli_fbase;
    const auto* header = static_cast<const ElfW(Ehdr)*>(mainBase);
    offset = header->e_type == ET_DYN ? uintptr_t(mainBase) : 0;
  }
  for (int i = 1; i < n; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fbase != mainBase) continue;
    // A return address: the call is just before it.
    const uintptr_t at = uintptr_t(frames[i]) - 1 - offset;
    for (const Site& site : *s)
      if (at >= site.start && at < site.end) return site.idle ? Origin::kIdle : Origin::kStep;
    return Origin::kOther;
  }
  return Origin::kOther;
}

// Counts one pause asked for by its length: the bus's pause after an answer,
// the loop's idle pause, a module step's pause, or any other.
void countPause(uint64_t ns) {
  const double nominal = double(ns) * timeScale();
  auto is = [nominal](double want) { return nominal > want - 2000.0 * timeScale() && nominal < want + 2000.0 * timeScale(); };
  Origin origin = Origin::kOther;
  if (is(100e6)) {
    ++g.answerPauses;
    return;
  }
  if (is(1e9)) origin = originOfPause();
  if (origin == Origin::kIdle) {
    ++g.idlePauses;
  } else if (origin == Origin::kStep) {
    ++g.stepPauses;
  } else {
    ++g.otherPauses;
    g.otherPauseNs += ns;
  }
}

int openBus(int fd, const char* path) {
  if (fd >= 0 && isBusPath(path)) g_busFd = fd;
  return fd;
}

mode_t modeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(ap, int)) : 0;
}

// Times one log call: its level counted, its CPU and wall time added.
class LogCall {
 public:
  explicit LogCall(int priority) : cpu0_(nanos(CLOCK_THREAD_CPUTIME_ID)), wall0_(nanos(CLOCK_MONOTONIC)) {
    ++g.logLines[LOG_PRI(priority)];
  }
  ~LogCall() {
    g.logCpuNs += nanos(CLOCK_THREAD_CPUTIME_ID) - cpu0_;
    g.logWallNs += nanos(CLOCK_MONOTONIC) - wall0_;
  }

 private:
  uint64_t cpu0_, wall0_;
};

}  // namespace

extern "C" {

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
  static auto next = real<int (*)(const char*, sqlite3**, int, const char*)>("sqlite3_open_v2");
  const int rc = next(filename, db, flags, vfs);
  if (db != nullptr) traceConnection(*db);
  return rc;
}

int sqlite3_open(const char* filename, sqlite3** db) {
  static auto next = real<int (*)(const char*, sqlite3**)>("sqlite3_open");
  const int rc = next(filename, db);
  if (db != nullptr) traceConnection(*db);
  return rc;
}

int open(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openBus(next(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open64");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openBus(next(path, flags, mode), path);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeOf(flags, ap);
  va_end(ap);
  return openBus(next(dirfd, path, flags, mode), path);
}

int close(int fd) {
  static auto next = real<int (*)(int)>("close");
  if (fd == g_busFd) g_busFd = -1;
  return next(fd);
}

ssize_t read(int fd, void* buf, size_t count) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t r = next(fd, buf, count);
  if (r > 0 && fd == g_busFd) g.busRx += uint64_t(r);
  return r;
}

ssize_t write(int fd, const void* buf, size_t count) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t r = next(fd, buf, count);
  if (r > 0 && fd == g_busFd) g.busTx += uint64_t(r);
  return r;
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  const uint64_t t0 = nanos(CLOCK_MONOTONIC);
  const int r = next(fd);
  g.syncNs += nanos(CLOCK_MONOTONIC) - t0;
  ++g.syncs;
  return r;
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  const uint64_t t0 = nanos(CLOCK_MONOTONIC);
  const int r = next(fd);
  g.syncNs += nanos(CLOCK_MONOTONIC) - t0;
  ++g.syncs;
  return r;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
  static auto next = real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  const uint64_t asked = toNanos(req);
  g.pauseNs += asked;
  // A retry after an interruption asks for the rest: counted as the same pause.
  static const struct timespec* lastRem = nullptr;
  const bool retry = req == lastRem && req != nullptr;
  if (!retry) countPause(asked);
  const int r = next(req, rem);
  // Interrupted: what was left is asked for again by the caller's retry.
  if (r != 0 && errno == EINTR && rem != nullptr) g.pauseNs -= toNanos(rem);
  lastRem = (r != 0 && errno == EINTR) ? rem : nullptr;
  return r;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
  static auto next = real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
  const bool relative = (flags & TIMER_ABSTIME) == 0;
  if (relative) {
    g.pauseNs += toNanos(req);
    countPause(toNanos(req));
  }
  const int r = next(clock, flags, req, rem);
  if (relative && r == EINTR && rem != nullptr) g.pauseNs -= toNanos(rem);
  return r;
}

int usleep(useconds_t usec) {
  static auto next = real<int (*)(useconds_t)>("usleep");
  g.pauseNs += uint64_t(usec) * 1000u;
  countPause(uint64_t(usec) * 1000u);
  return next(usec);
}

void vsyslog(int priority, const char* format, va_list ap) {
  static auto next = real<void (*)(int, const char*, va_list)>("vsyslog");
  LogCall timed(priority);
  next(priority, format, ap);
}

void syslog(int priority, const char* format, ...) {
  static auto next = real<void (*)(int, const char*, va_list)>("vsyslog");
  LogCall timed(priority);
  va_list ap;
  va_start(ap, format);
  next(priority, format, ap);
  va_end(ap);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list ap) {
  static auto next = real<void (*)(int, int, const char*, va_list)>("__vsyslog_chk");
  LogCall timed(priority);
  next(priority, flag, format, ap);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  static auto next = real<void (*)(int, int, const char*, va_list)>("__vsyslog_chk");
  LogCall timed(priority);
  va_list ap;
  va_start(ap, format);
  next(priority, flag, format, ap);
  va_end(ap);
}

unsigned int sleep(unsigned int seconds) {
  static auto next = real<unsigned int (*)(unsigned int)>("sleep");
  g.pauseNs += uint64_t(seconds) * 1000000000u;
  countPause(uint64_t(seconds) * 1000000000u);
  return next(seconds);
}

}  // extern "C"
