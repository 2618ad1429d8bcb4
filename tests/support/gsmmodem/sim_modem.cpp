/*
 * Runs a simulated modem on the master side of a pseudo-terminal. settle() drains the master,
 * feeds each byte to takeByte(), which acts on it according to the current mode, and hands
 * finished command lines to commandLine(); that replies through answer() and send(). The state is
 * guarded by mutex_: the public members and settle() take it, while takeByte(), commandLine(),
 * answer(), send(), checkResetPin() and nowMicros() expect it already held. flush() puts a NUL
 * marker behind the pending bytes and waits until settle() counts it, either by calling settle()
 * itself or, once start() runs loop() on a thread, through the markSeen_ condition variable.
 */
#include "gsmmodem/sim_modem.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace gsmmodem {

namespace {

// 2 000 000 µs: while a call rings in command mode, one RING every 2 s of the modem's clock.
constexpr uint64_t kRingPeriodMicros = 2000000;

// The modem's reset line: PIO B pin 10, its low level a write of the pin's
// bit to the controller's clear-output register (the register page sits at
// 0xFFFFF000 of the memory device, PIO B at 0x600 in it, CODR at 0x34).
constexpr off_t kResetRegister = off_t(0xFFFFF000UL + 0x600UL + 0x34UL);
constexpr uint32_t kResetBit = uint32_t(1) << 10;
// How often a modem wired to the reset line looks at it while nothing
// arrives.
constexpr int kResetLookMillis = 20;

// Commands are matched case-insensitively. The cast to unsigned char keeps std::toupper defined
// for bytes above 0x7F.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Strips one pair of quotes only when both ends carry one, so a lone "\"" is returned unchanged.
std::string unquoted(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Any failure throws, so a constructed modem always has a working master, slave and wake pipe.
SimModem::SimModem() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("simulated modem: no pseudo-terminal");
  const char* name = ::ptsname(master_);
  if (name == nullptr) throw std::runtime_error("simulated modem: no slave name");
  slavePath_ = name;
  // The modem keeps the slave open itself, so that the line stays up while
  // the code under test closes and reopens it.
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("simulated modem: slave does not open");
  // Raw mode lets CR, Ctrl-Z, ESC and NUL cross the line unchanged, with no echo or translation by
  // the line discipline. The master is non-blocking so that settle()'s read loop ends when the
  // line is empty.
  struct termios t;
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("simulated modem: no pipe");
}

SimModem::~SimModem() {
  // Joins the thread first, so loop() never polls descriptors that are already closed.
  stop();
  if (mem_ >= 0) ::close(mem_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(slave_);
  ::close(master_);
}

void SimModem::setManufacturer(const std::string& text) {
  std::lock_guard<std::mutex> l(mutex_);
  manufacturer_ = text;
}
void SimModem::setPin(const std::string& pin) {
  std::lock_guard<std::mutex> l(mutex_);
  pin_ = pin;
  // An empty PIN leaves the SIM unlocked.
  locked_ = !pin.empty();
}
void SimModem::setRegistration(const std::string& value) {
  std::lock_guard<std::mutex> l(mutex_);
  registration_ = value;
}
void SimModem::setSignal(const std::string& value) {
  std::lock_guard<std::mutex> l(mutex_);
  signal_ = value;
}
void SimModem::setFaults(const Faults& faults) {
  std::lock_guard<std::mutex> l(mutex_);
  faults_ = faults;
}
Faults SimModem::faults() const {
  std::lock_guard<std::mutex> l(mutex_);
  return faults_;
}
void SimModem::setClock(std::function<uint64_t()> micros) {
  std::lock_guard<std::mutex> l(mutex_);
  clock_ = std::move(micros);
}

uint64_t SimModem::nowMicros() const {
  if (clock_) return clock_();
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// nextRing_ of 0 makes the next settle() ring at once. The byte on the wake pipe makes loop()
// recompute its poll timeout now that a call rings.
void SimModem::call(bool connects) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    ringing_ = true;
    callConnects_ = connects;
    nextRing_ = 0;
  }
  char c = 0;
  ssize_t w = ::write(wake_[1], &c, 1);
  (void)w;
}

void SimModem::watchResetPin(const std::string& memPath) {
  std::lock_guard<std::mutex> l(mutex_);
  memPath_ = memPath;
}

int SimModem::resets() const {
  std::lock_guard<std::mutex> l(mutex_);
  return resets_;
}

// The memory file is opened lazily and retried on every call until it exists. Only a set reset bit
// counts: it is cleared and written back with the other bits untouched, so the same pulse is not
// counted again. For example, 0x600 is written back as 0x200 and adds one reset. If the write
// fails, nothing is counted and the bit is looked at again next time. Echo, text mode, PIN state,
// faults and ringing are left as they are.
void SimModem::checkResetPin() {
  if (memPath_.empty()) return;
  if (mem_ < 0) mem_ = ::open(memPath_.c_str(), O_RDWR | O_CLOEXEC);
  if (mem_ < 0) return;
  uint32_t codr = 0;
  if (::pread(mem_, &codr, sizeof codr, kResetRegister) != ssize_t(sizeof codr) || (codr & kResetBit) == 0) return;
  codr &= ~kResetBit;
  if (::pwrite(mem_, &codr, sizeof codr, kResetRegister) != ssize_t(sizeof codr)) return;
  ++resets_;
  mode_ = Mode::Command;
  line_.clear();
  number_.clear();
  text_.clear();
}

std::vector<std::string> SimModem::commands() const {
  std::lock_guard<std::mutex> l(mutex_);
  return commands_;
}
std::vector<Message> SimModem::messages() const {
  std::lock_guard<std::mutex> l(mutex_);
  return messages_;
}
std::string SimModem::dataReceived() const {
  std::lock_guard<std::mutex> l(mutex_);
  return data_;
}
bool SimModem::connected() const {
  std::lock_guard<std::mutex> l(mutex_);
  return mode_ == Mode::Data;
}
bool SimModem::textEntry() const {
  std::lock_guard<std::mutex> l(mutex_);
  return mode_ == Mode::Text;
}
int SimModem::pinEntries() const {
  std::lock_guard<std::mutex> l(mutex_);
  return pinEntries_;
}
bool SimModem::locked() const {
  std::lock_guard<std::mutex> l(mutex_);
  return locked_;
}

// On EAGAIN or EINTR it waits up to 100 ms for room and retries. Any other error, or a write of 0,
// drops the rest silently.
void SimModem::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p = {master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Faults are checked in order: silence and noAnswer suppress everything, longLine sends 300 'X'
// with no CR, error replaces the whole answer. For example, {"+CSQ: 15,99"} with ok gives
// "\r\n+CSQ: 15,99\r\n\r\nOK\r\n", and ringInAnswer puts RING between the info lines and OK.
void SimModem::answer(const std::vector<std::string>& lines, bool ok) {
  if (faults_.silence || faults_.noAnswer) return;
  if (faults_.longLine) {
    send(std::string(300, 'X'));
    return;
  }
  std::string out;
  if (faults_.error) {
    send("\r\nERROR\r\n");
    return;
  }
  for (const std::string& l : lines) out += "\r\n" + l + "\r\n";
  if (faults_.ringInAnswer) out += "\r\nRING\r\n";
  out += ok ? "\r\nOK\r\n" : "\r\nERROR\r\n";
  send(out);
}

// Only leading spaces are stripped. The line is recorded before the mute check, so muted commands
// still appear in commands(). muteTimes of -1 mutes for good, above 0 counts down, and 0 no longer
// mutes.
void SimModem::commandLine(const std::string& raw) {
  std::string line = raw;
  while (!line.empty() && (line.front() == ' ')) line.erase(0, 1);
  if (line.empty()) return;
  commands_.push_back(line);
  const std::string u = upper(line);
  if (!faults_.mute.empty() && u == upper(faults_.mute) && faults_.muteTimes != 0) {
    if (faults_.muteTimes > 0) --faults_.muteTimes;
    return;
  }
  if (u == "AT") return answer({}, true);
  if (u == "ATE0" || u == "ATE=0") {
    echo_ = false;
    return answer({}, true);
  }
  if (u == "ATE1" || u == "ATE=1") {
    echo_ = true;
    return answer({}, true);
  }
  if (u == "AT+CPIN?") return answer({locked_ ? "+CPIN: SIM PIN" : "+CPIN: READY"}, true);
  if (startsWith(u, "AT+CPIN=")) {
    ++pinEntries_;
    // Text after "AT+CPIN=" is compared case-sensitively from the original line, quotes stripped.
    // While unlocked, any PIN is accepted.
    if (unquoted(line.substr(8)) == pin_ || !locked_) {
      locked_ = false;
      return answer({}, true);
    }
    if (faults_.silence) return;
    // Sent directly, not through answer(), so only silence suppresses the CME error.
    send("\r\n+CME ERROR: 16\r\n");
    return;
  }
  if (u == "AT+CREG?") return answer({"+CREG: " + registration_}, true);
  if (u == "AT+CSQ") return answer({"+CSQ: " + signal_}, true);
  if (u == "AT+CGMI") return answer({manufacturer_}, true);
  if (u == "AT+CMGF=1") {
    textMode_ = true;
    return answer({}, true);
  }
  // Accepted with no effect. AT+CMGL lists no messages.
  if (startsWith(u, "AT+CSDH=") || startsWith(u, "AT+CSMP=")) return answer({}, true);
  if (startsWith(u, "AT+CMGL")) return answer({}, true);
  if (startsWith(u, "AT+CMGS=")) {
    // Needs AT+CMGF=1 and an unlocked SIM. The number keeps its original case.
    if (!textMode_ || locked_) return answer({}, false);
    number_ = unquoted(line.substr(8));
    text_.clear();
    mode_ = Mode::Text;
    if (!faults_.silence && !faults_.noPrompt) send("\r\n> ");
    return;
  }
  // CONNECT and NO CARRIER bypass answer(), so only silence suppresses them.
  if (u == "ATA") {
    if (ringing_ && callConnects_) {
      ringing_ = false;
      mode_ = Mode::Data;
      if (!faults_.silence) send("\r\nCONNECT 9600\r\n");
    } else {
      ringing_ = false;
      if (!faults_.silence) send("\r\nNO CARRIER\r\n");
    }
    return;
  }
  if (u == "ATH" || u == "ATH0") {
    ringing_ = false;
    return answer({}, true);
  }
  // Any other command gets ERROR.
  answer({}, false);
}

void SimModem::takeByte(char c) {
  switch (mode_) {
    case Mode::Data:
      data_.push_back(c);
      // The escape needs no guard time, and the three '+' bytes stay in data_.
      if (data_.size() >= 3 && data_.compare(data_.size() - 3, 3, "+++") == 0) {
        mode_ = Mode::Command;
        line_.clear();
      }
      return;
    case Mode::Text:
      // The echo comes before the ESC and Ctrl-Z checks, so the terminator is echoed too.
      if (echo_ || faults_.echo) {
        if (!faults_.silence) send(std::string(1, c));
      }
      // ESC drops the text without recording a message.
      if (c == '\x1b') {
        mode_ = Mode::Command;
        return;
      }
      // The message is recorded even when it is not confirmed. reference_ advances only for a
      // confirmed one, so references start at 1.
      if (c == '\x1a') {
        mode_ = Mode::Command;
        Message m{number_, text_, false};
        if (!faults_.silence && !faults_.silentAfterText) {
          m.confirmed = true;
          answer({"+CMGS: " + std::to_string(++reference_)}, true);
        }
        messages_.push_back(m);
        return;
      }
      text_.push_back(c);
      return;
    case Mode::Command:
      if ((echo_ || faults_.echo) && !faults_.silence) send(std::string(1, c));
      // LF and ESC are dropped after any echo. CR alone ends a command line.
      if (c == '\n' || c == '\x1b') return;
      if (c == '\r') {
        const std::string line = line_;
        line_.clear();
        commandLine(line);
        return;
      }
      line_.push_back(c);
      return;
  }
}

// Must be called without mutex_ held. It reads until read() returns no data.
void SimModem::settle() {
  std::lock_guard<std::mutex> l(mutex_);
  // A pulse written before the bytes now on the line came before them.
  checkResetPin();
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // NUL is flush()'s marker: counted and signalled, never passed to takeByte().
      if (buffer[i] == '\0') {
        ++marksSeen_;
        markSeen_.notify_all();
        continue;
      }
      takeByte(buffer[i]);
    }
  }
  if (ringing_ && mode_ == Mode::Command) {
    const uint64_t now = nowMicros();
    // Example: a ring at now = 5 s sets the next one for 7 s. A nextRing_ of 0 rings at once.
    if (nextRing_ == 0 || now >= nextRing_) {
      if (!faults_.silence) send("\r\nRING\r\n");
      nextRing_ = now + kRingPeriodMicros;
    }
  }
}

// The marker number is taken before the write. Since the pseudo-terminal keeps the order of bytes,
// marksSeen_ reaching it means every byte written before it has been taken. The marker goes in
// through slave_, which the modem itself holds open.
bool SimModem::flush(int timeoutSeconds) {
  uint64_t marca = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    marca = ++marksSent_;
  }
  const char nul = '\0';
  if (::write(slave_, &nul, 1) != 1) return false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (!running_) {
    // No thread reads the line: read it here as the marker arrives.
    for (;;) {
      settle();
      {
        std::lock_guard<std::mutex> l(mutex_);
        if (marksSeen_ >= marca) return true;
      }
      // Polls for the time left in milliseconds, then settles again.
      const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (queda.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      ::poll(&p, 1, int(queda.count()));
    }
  }
  std::unique_lock<std::mutex> l(mutex_);
  // Woken by settle() on the loop's thread.
  return markSeen_.wait_until(l, limite, [&] { return marksSeen_ >= marca; });
}

void SimModem::start() {
  if (running_) return;
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

void SimModem::stop() {
  if (!running_) return;
  // Clearing running_ and then writing to the wake pipe makes the blocked poll return, so join()
  // does not hang.
  running_ = false;
  char c = 0;
  ssize_t w = ::write(wake_[1], &c, 1);
  (void)w;
  thread_.join();
}

void SimModem::loop() {
  while (running_) {
    int timeout = -1;
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (ringing_) {
        const uint64_t now = nowMicros();
        // The wait runs until the next ring, plus 1 ms so poll does not return just before it is
        // due. For example, 1.5 s ahead gives 1501 ms; a ring already due gives 0. With no call
        // ringing, -1 waits indefinitely.
        timeout = nextRing_ > now ? int((nextRing_ - now) / 1000) + 1 : 0;
      }
      // While the reset pin is watched, the wait is capped at 20 ms, so a pulse is seen without
      // traffic.
      if (!memPath_.empty() && (timeout < 0 || timeout > kResetLookMillis)) timeout = kResetLookMillis;
    }
    struct pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(p, 2, timeout);
    // Drains every wake byte, so the next poll blocks again.
    if (p[1].revents & POLLIN) {
      char b[16];
      while (::read(wake_[0], b, sizeof b) > 0) {
      }
    }
    if (p[0].revents & POLLHUP) {
      // Nobody has the line open besides the modem itself: nothing to read.
      struct pollfd q = {wake_[0], POLLIN, 0};
      ::poll(&q, 1, 20);
    }
    // Settles after every wakeup, whether from data, a wake byte or a timeout, so due rings and
    // pulses are handled too.
    settle();
  }
}

}  // namespace gsmmodem
