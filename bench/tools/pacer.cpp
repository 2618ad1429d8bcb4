// pacer: puts the timing of a real serial line between the controller and the
// simulated rack, whose pseudo-terminal carries bytes at once.
//
//   pacer --rack RACK_LINE --link PATH [--report FILE] [--trace FILE]
//
// The pacer opens a pseudo-terminal of its own and makes PATH a symbolic link
// to its line: the controller opens PATH as its bus device. Every chunk of
// bytes that one side writes is handed to the other side only after the time
// it would take on a half-duplex line at the speed and character size that the
// controller set on the line (start bit, data bits, parity, stop bits). Both
// directions share that one line, as on the bus. Runs until SIGINT/SIGTERM;
// then writes "bytes_to_rack bytes_to_controller speed bits_per_char" to the
// report file when one was given. With --trace, one line per chunk as it is
// handed over: "<side> <bytes> <read_ns> <handed_ns>" (side c: from the
// controller, r: from the rack; times on the monotonic clock), to tell the
// wire from the time either side takes to answer.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int g_wake[2] = {-1, -1};

void onSignal(int) {
  const char b = 1;
  ssize_t r = ::write(g_wake[1], &b, 1);
  (void)r;
}

struct Delivery {
  Clock::time_point due;
  Clock::time_point read;
  int to;
  std::vector<uint8_t> bytes;
};

long baudOf(speed_t s) {
  static const struct {
    speed_t code;
    long baud;
  } kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto& e : kSpeeds)
    if (e.code == s) return e.baud;
  return 0;
}

// Bits on the line per character for the line's settings.
int bitsPerChar(const struct termios& t) {
  int data = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: data = 8; break;
  }
  return 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

void makeRaw(int fd) {
  struct termios t;
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += size_t(r);
    } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

int usage() {
  std::cerr << "usage: pacer --rack RACK_LINE --link PATH [--report FILE] [--trace FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rackPath, link, report, tracePath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--rack") rackPath = argv[++i];
    else if (a == "--link") link = argv[++i];
    else if (a == "--report") report = argv[++i];
    else if (a == "--trace") tracePath = argv[++i];
    else return usage();
  }
  if (rackPath.empty() || link.empty()) return usage();

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    std::perror("pacer: pseudo-terminal");
    return 1;
  }
  // Kept open so that the controller may close and reopen its line, and to
  // read the settings it makes.
  const int line = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int rack = ::open(rackPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (line < 0 || rack < 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("pacer: open");
    return 1;
  }
  makeRaw(line);
  makeRaw(rack);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::unlink(link.c_str());
  if (::symlink(name, link.c_str()) != 0) {
    std::perror("pacer: link");
    return 1;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  FILE* trace = tracePath.empty() ? nullptr : std::fopen(tracePath.c_str(), "w");
  std::deque<Delivery> queue;  // in due order: the line carries one chunk after another
  Clock::time_point lineFree = Clock::now();
  uint64_t toRack = 0, toController = 0;
  long shownBaud = -1;
  long baud = 9600;
  int bits = 10;
  uint8_t buf[4096];
  for (;;) {
    struct timespec timeout;
    struct timespec* wait = nullptr;  // nothing due: wait for bytes
    if (!queue.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(queue.front().due - Clock::now());
      const int64_t ns = left.count() < 0 ? 0 : int64_t(left.count());
      timeout.tv_sec = time_t(ns / 1000000000);
      timeout.tv_nsec = long(ns % 1000000000);
      wait = &timeout;
    }
    struct pollfd p[3] = {{master, POLLIN, 0}, {rack, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    const int r = ::ppoll(p, 3, wait, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p[2].revents & POLLIN)) break;
    for (int side = 0; side < 2 && r > 0; ++side) {
      if (!(p[side].revents & POLLIN)) continue;
      const ssize_t n = ::read(p[side].fd, buf, sizeof buf);
      if (n <= 0) continue;
      struct termios t;
      if (::tcgetattr(line, &t) == 0) {
        const long b = baudOf(::cfgetospeed(&t));
        if (b > 0) baud = b;
        bits = bitsPerChar(t);
      }
      if (baud != shownBaud) {
        std::cout << "pacer: line at " << baud << " baud, " << bits << " bits per character" << std::endl;
        shownBaud = baud;
      }
      const auto now = Clock::now();
      const auto start = lineFree > now ? lineFree : now;
      const auto wire = std::chrono::nanoseconds(int64_t(n) * bits * 1000000000LL / baud);
      lineFree = start + wire;
      queue.push_back({lineFree, now, side == 0 ? rack : master, std::vector<uint8_t>(buf, buf + n)});
      (side == 0 ? toRack : toController) += uint64_t(n);
    }
    const auto now = Clock::now();
    while (!queue.empty() && queue.front().due <= now) {
      writeAll(queue.front().to, queue.front().bytes);
      if (trace != nullptr) {
        const auto ns = [](Clock::time_point t) {
          return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        };
        std::fprintf(trace, "%c %zu %lld %lld\n", queue.front().to == rack ? 'c' : 'r', queue.front().bytes.size(),
                     ns(queue.front().read), ns(Clock::now()));
      }
      queue.pop_front();
    }
  }
  ::unlink(link.c_str());
  if (trace != nullptr) std::fclose(trace);
  if (!report.empty()) {
    FILE* f = std::fopen(report.c_str(), "w");
    if (f != nullptr) {
      std::fprintf(f, "%llu %llu %ld %d\n", (unsigned long long)toRack, (unsigned long long)toController, baud, bits);
      std::fclose(f);
    }
  }
  return 0;
}
