/*
 * A simulated rack of bus modules on the master side of a pseudo-terminal. A loop reads the line,
 * feeds the bytes to the frame decoder, keeps both raw bytes and decoded frames, and passes each
 * good frame to handle(). handle() picks the broadcast peer, every module or one module, and hands
 * that module's answer frames, with a fault taken for the address, to answerWith(). answerWith()
 * writes them at once, pauses first, or keeps them in held_ until sendDue() finds them due on the
 * followed or steady clock. mutex_ guards modules, faults, the received data and the trace,
 * clockMutex_ guards the followed clock and held answers, and writeMutex_ serialises writes.
 */
#include "rack/sim_rack.h"

#include "rack/codes.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdexcept>
#include <unistd.h>

namespace rack {

namespace {

// When received_ or raw_ would pass these caps, the loop drops the oldest half before appending.
constexpr size_t kMaxDecoded = 10000;
constexpr size_t kMaxRaw = 1u << 20;
// Longest single poll of the loop; a held answer due sooner shortens it.
constexpr int kLoopPollMs = 200;

// The supervision request is an order frame whose two data bytes are the LED command and the
// supervision code.
bool isSupervision(const Frame& f) {
  return f.type == codes::kTramaOrden && f.data.size() == 2 && f.data[0] == codes::kCmdLed && f.data[1] == codes::kSupervision;
}

}  // namespace

SimRack::SimRack() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw std::runtime_error("cannot set up the pseudo-terminal");
  }
  slavePath_ = name;
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The wake pipe is non-blocking so requestStop()'s write never blocks and the loop's draining
  // read stops once it is empty.
  if (slaveKeep_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
    ::close(master_);
    throw std::runtime_error("cannot open the pseudo-terminal's line");
  }
  // No echo until the controller configures the line itself.
  struct termios t;
  if (::tcgetattr(slaveKeep_, &t) == 0) {
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    ::tcsetattr(slaveKeep_, TCSANOW, &t);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// The loop is stopped first because it polls master_ and wake_, which are closed right after.
SimRack::~SimRack() {
  stop();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(slaveKeep_);
  ::close(master_);
  if (recordFd_ >= 0) ::close(recordFd_);
}

void SimRack::addModule(std::shared_ptr<Module> module) {
  std::lock_guard<std::mutex> l(mutex_);
  const uint32_t a = module->address();
  modules_[a] = std::move(module);
}

void SimRack::setBroadcastModule(std::shared_ptr<Module> module) {
  std::lock_guard<std::mutex> l(mutex_);
  broadcastModule_ = std::move(module);
}

void SimRack::removeModule(uint32_t address) {
  std::lock_guard<std::mutex> l(mutex_);
  modules_.erase(address);
}

// A pulled module is out of modules_, so module() returns null, handle() leaves its frames
// unanswered and highestAddress() skips it.
void SimRack::pullModule(uint32_t address) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = modules_.find(address);
  if (it == modules_.end()) return;
  pulled_[address] = std::move(it->second);
  modules_.erase(it);
}

// Pulled modules go back first; a module that was pulled and then swapped sits in swappedOut_, not
// pulled_, so the second loop restores it.
void SimRack::putBackAll() {
  std::lock_guard<std::mutex> l(mutex_);
  for (auto& p : pulled_) modules_[p.first] = std::move(p.second);
  pulled_.clear();
  for (auto& p : swappedOut_) {
    // The spare standing at the address goes back to spares_ with its state, so a later
    // swapModule() can put it in again.
    spares_[p.first] = std::move(modules_[p.first]);
    modules_[p.first] = std::move(p.second);
  }
  swappedOut_.clear();
}

void SimRack::addSpare(std::shared_ptr<Module> module) {
  std::lock_guard<std::mutex> l(mutex_);
  const uint32_t a = module->address();
  spares_[a] = std::move(module);
}

// Example: module A is at address 5 and spare B is kept for 5; swapModule(5) moves A to
// swappedOut_ and B into modules_, and putBackAll() reverses both moves.
void SimRack::swapModule(uint32_t address) {
  std::lock_guard<std::mutex> l(mutex_);
  auto spare = spares_.find(address);
  if (spare == spares_.end()) return;
  auto pulled = pulled_.find(address);
  if (pulled != pulled_.end()) {
    swappedOut_[address] = std::move(pulled->second);
    pulled_.erase(pulled);
  } else {
    auto in = modules_.find(address);
    if (in == modules_.end()) return;
    swappedOut_[address] = std::move(in->second);
  }
  modules_[address] = std::move(spare->second);
  spares_.erase(spare);
}

std::vector<uint32_t> SimRack::pulledAddresses() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<uint32_t> a;
  for (const auto& p : pulled_) a.push_back(p.first);
  return a;
}

std::shared_ptr<Module> SimRack::module(uint32_t address) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = modules_.find(address);
  return it == modules_.end() ? nullptr : it->second;
}

uint32_t SimRack::highestAddress() const {
  std::lock_guard<std::mutex> l(mutex_);
  // std::map keeps its keys in order, so the last entry holds the highest address.
  return modules_.empty() ? 0 : modules_.rbegin()->first;
}

void SimRack::setFault(uint32_t address, const Fault& fault) {
  std::lock_guard<std::mutex> l(mutex_);
  faults_[address] = fault;
}

void SimRack::setGlobalFault(const Fault& fault) {
  std::lock_guard<std::mutex> l(mutex_);
  globalFault_ = fault;
}

void SimRack::clearFaults() {
  std::lock_guard<std::mutex> l(mutex_);
  faults_.clear();
  globalFault_.reset();
}

void SimRack::setAnswerSupervision(bool on) {
  std::lock_guard<std::mutex> l(mutex_);
  answerSupervision_ = on;
}

void SimRack::setLineDown(bool down) {
  std::lock_guard<std::mutex> l(mutex_);
  lineDown_ = down;
}

void SimRack::start() {
  // A second start() while the thread runs does nothing; once stop() has joined the thread,
  // start() can run it again.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread(&SimRack::loop, this);
}

void SimRack::stop() {
  requestStop();
  { std::lock_guard<std::mutex> l(clockMutex_); }  // a delay on the followed clock sees stop_
  // Wakes a pause() that waits on the followed clock; its wait condition sees stop_ and returns
  // false.
  clockMoved_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SimRack::run() {
  stop_ = false;
  loop();
}

// Uses only an atomic store and write(), so it can run in a signal handler; the pipe byte wakes
// the loop's poll and a wall-clock pause().
void SimRack::requestStop() {
  stop_ = true;
  const char b = 1;
  ssize_t r = ::write(wake_[1], &b, 1);
  (void)r;
}

std::vector<Decoded> SimRack::received() const {
  std::lock_guard<std::mutex> l(mutex_);
  return received_;
}

std::vector<uint8_t> SimRack::rawReceived() const {
  std::lock_guard<std::mutex> l(mutex_);
  return raw_;
}

void SimRack::clearReceived() {
  std::lock_guard<std::mutex> l(mutex_);
  received_.clear();
  raw_.clear();
}

bool SimRack::waitForFrames(size_t count, int timeoutMs) const {
  // The count is of received_, which also holds frames that failed their check.
  std::unique_lock<std::mutex> l(mutex_);
  return frameArrived_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                [&] { return received_.size() >= count; });
}

// Polls every 2 ms. Quiet means the loop is blocked in poll, no answer is held and FIONREAD
// reports no unread bytes on the master, all over 50 ms with reads_ unchanged.
bool SimRack::waitIdle(int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto quiet = std::chrono::milliseconds(50);
  bool wasIdle = false;
  uint64_t readsAtIdle = 0;
  Clock::time_point idleSince;
  for (;;) {
    int pending = 0;
    const uint64_t reads = reads_;
    bool holding;
    {
      std::lock_guard<std::mutex> l(clockMutex_);
      holding = !held_.empty();
    }
    const bool idle = idle_ && !holding && ::ioctl(master_, FIONREAD, &pending) == 0 && pending == 0;
    const auto now = Clock::now();
    // Any busy sample, the first idle one, or a read since the last sample restarts the 50 ms
    // window; for example, idle samples from 10 ms to 60 ms with no read return true at 60 ms.
    if (!idle || !wasIdle || reads != readsAtIdle) {
      wasIdle = idle;
      readsAtIdle = reads;
      idleSince = now;
    } else if (now - idleSince >= quiet) {
      return true;
    }
    if (now >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct termios SimRack::lineTermios() const {
  struct termios t;
  // Zeroed so that a failing tcgetattr() yields an all-zero struct rather than indeterminate
  // bytes.
  std::memset(&t, 0, sizeof t);
  ::tcgetattr(master_, &t);
  return t;
}

speed_t SimRack::lineSpeed() const {
  struct termios t = lineTermios();
  return ::cfgetospeed(&t);
}

void SimRack::setLineSpeed(speed_t speed) {
  struct termios t = lineTermios();
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  ::tcsetattr(master_, TCSANOW, &t);
}

void SimRack::setTrace(std::ostream* os) {
  std::lock_guard<std::mutex> l(mutex_);
  trace_ = os;
}

void SimRack::trace(const char* dir, const std::vector<uint8_t>& bytes) const {
  std::lock_guard<std::mutex> l(mutex_);
  if (trace_ != nullptr) *trace_ << dir << hex(bytes) << std::endl;
}

bool SimRack::setRecord(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The new descriptor is swapped in atomically, and the one it replaces is closed.
  const int old = recordFd_.exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

void SimRack::record(Module& m) const {
  // The changes are taken even when nothing is recorded, so they do not pile up in the module.
  const std::vector<Module::Change> changes = m.takeChanges();
  const int fd = recordFd_;
  if (fd < 0 || changes.empty()) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string prefix =
      std::to_string(int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000) + " ";
  for (const Module::Change& c : changes) {
    std::string line = prefix;
    if (c.kind == Module::Change::Kind::Write) {
      line += "write " + std::to_string(m.address()) + " " + std::to_string(c.code) + " ";
      static const char kDigits[] = "0123456789abcdef";
      for (uint8_t b : c.value) {
        // High nibble then low nibble, so the byte 0x3A becomes "3a".
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
      }
      if (c.value.empty()) line += "-";
    } else {
      line += "transfer " + std::to_string(m.address()) + " " + std::to_string(c.code) + " " + std::to_string(c.size);
    }
    line += "\n";
    // A line is short: one write appends it whole (O_APPEND).
    ssize_t r;
    do {
      r = ::write(fd, line.data(), line.size());
    } while (r < 0 && errno == EINTR);
  }
}

void SimRack::sendRaw(const std::vector<uint8_t>& bytes) { writeAll(bytes); }

// The master is non-blocking, so a full line buffer gives EAGAIN; the write waits up to 50 ms for
// room and retries, and gives up once stop_ is set so stop() cannot hang on a controller that
// never reads.
void SimRack::writeAll(const std::vector<uint8_t>& bytes) const {
  std::lock_guard<std::mutex> l(writeMutex_);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stop_) return;
      struct pollfd p = {master_, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    return;  // the line is gone
  }
}

// The notify makes a pause() on the old clock recheck; an empty function ends that wait through
// its !clock_ test.
void SimRack::followClock(std::function<uint64_t()> nowMicros) {
  {
    std::lock_guard<std::mutex> l(clockMutex_);
    clock_ = std::move(nowMicros);
  }
  clockMoved_.notify_all();
}

// The followed clock is called under clockMutex_; without one, the steady clock in microseconds is
// used.
uint64_t SimRack::nowMicros() const {
  {
    std::lock_guard<std::mutex> l(clockMutex_);
    if (clock_) return clock_();
  }
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Due answers are collected under clockMutex_ and written after it is released, so a slow write
// does not hold up pause() or followClock().
uint64_t SimRack::sendDue() const {
  const uint64_t now = nowMicros();
  std::vector<std::vector<uint8_t>> due;
  uint64_t next = 0;
  {
    std::lock_guard<std::mutex> l(clockMutex_);
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->due <= now) {
        due.push_back(std::move(it->bytes));
        it = held_.erase(it);
      } else {
        // Keeps the smallest gap to a later answer: at now 1000 with answers due at 1500 and 3000
        // it returns 500. A held answer is never counted here with a gap of 0, so 0 means none is
        // held.
        if (next == 0 || it->due - now < next) next = it->due - now;
        ++it;
      }
    }
  }
  for (const auto& b : due) {
    trace("-> ", b);
    writeAll(b);
  }
  return next;
}

bool SimRack::settle(int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The followed clock is read once; waitingForClock() is true while the loop is inside pause()
  // for a later end on that clock.
  uint64_t now = 0;
  {
    std::lock_guard<std::mutex> l(clockMutex_);
    if (clock_) now = clock_();
  }
  sendDue();
  clockMoved_.notify_all();  // a delay may have ended
  auto waitingForClock = [&] {
    const uint64_t until = waitingUntil_;
    return until != 0 && until > now;
  };
  for (;;) {
    // Polling the line also moves bytes written on the other side into it.
    const uint64_t reads = reads_;
    // idle_ is sampled before and after the zero-wait poll, and reads_ compared, so a read that
    // begins in between is not taken for quiet.
    const bool idle = idle_ || waitingForClock();
    struct pollfd p = {master_, POLLIN, 0};
    const bool input = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    const bool stillIdle = idle_ || waitingForClock();
    // Unread input still counts as settled while the loop is blocked on the followed clock, since
    // it cannot read before that delay ends.
    if (idle && stillIdle && reads == reads_ && (!input || waitingForClock())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

bool SimRack::pause(int ms) {
  {
    std::unique_lock<std::mutex> l(clockMutex_);
    // On the followed clock the wait ends only when followClock(), settle() or stop() notifies and
    // the clock has reached the end; waitingUntil_ shows settle() which end the loop is blocked
    // on.
    if (clock_) {
      const uint64_t until = clock_() + uint64_t(ms) * 1000u;
      waitingUntil_ = until;
      clockMoved_.wait(l, [&] { return stop_ || !clock_ || clock_() >= until; });
      waitingUntil_ = 0;
      return !stop_;
    }
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // On the wall clock the wake pipe is polled, so requestStop() cuts the delay short and the call
  // returns false.
  while (!stop_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    struct pollfd p = {wake_[0], POLLIN, 0};
    ::poll(&p, 1, int(left.count()));
  }
  return false;
}

std::optional<Fault> SimRack::takeFault(uint32_t address) {
  std::lock_guard<std::mutex> l(mutex_);
  // Returns the fault as it was before the count-down; only a positive times counts down, and the
  // fault is dropped when it reaches 0.
  auto take = [](Fault& f) {
    Fault copy = f;
    if (f.times > 0) --f.times;
    return copy;
  };
  auto it = faults_.find(address);
  if (it != faults_.end()) {
    // A per-address fault found with times at 0 is dropped and the global fault is tried instead;
    // with times 2 the fault applies twice, then goes.
    if (it->second.times == 0) {
      faults_.erase(it);
    } else {
      Fault f = take(it->second);
      if (it->second.times == 0) faults_.erase(it);
      return f;
    }
  }
  if (globalFault_) {
    if (globalFault_->times == 0) {
      globalFault_.reset();
      return std::nullopt;
    }
    Fault f = take(*globalFault_);
    if (globalFault_->times == 0) globalFault_.reset();
    return f;
  }
  return std::nullopt;
}

void SimRack::answerWith(const std::vector<Frame>& frames, const Frame& request,
                         const std::optional<Fault>& fault) {
  uint64_t holdUntil = 0;
  // delayOwnOnly holds back only this answer; otherwise pause() blocks the loop, so the line goes
  // unread for the delay, and a stop during it drops the answer.
  if (fault && fault->delayMs > 0) {
    if (fault->delayOwnOnly)
      holdUntil = nowMicros() + uint64_t(fault->delayMs) * 1000u;
    else if (!pause(fault->delayMs))
      return;
  }
  // Output order: garbage bytes, then forged address-assign frames with the request's sequence,
  // then the answer frames.
  std::vector<uint8_t> out;
  if (fault) {
    out.insert(out.end(), fault->garbage.begin(), fault->garbage.end());
    for (int i = 0; i < fault->floodAddressAssign; ++i) {
      Frame a;
      a.type = codes::kTramaOrden;
      a.seq = request.seq;
      a.address = fault->floodAddress;
      a.data = {codes::kCmdAsignaDireccion};
      std::vector<uint8_t> b = encodeFrame(a);
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  if (!fault || !fault->silent) {
    for (Frame f : frames) {
      // The sequence stays within 3 bits: 7 becomes 0.
      if (fault && fault->wrongSequence) f.seq = uint8_t((f.seq + 1) & 7);
      if (fault && fault->answerAddress) f.address = *fault->answerAddress;
      std::vector<uint8_t> b = encodeFrame(f);
      if (fault && fault->corruptOffset >= 0 && size_t(fault->corruptOffset) < b.size())
        b[size_t(fault->corruptOffset)] ^= fault->corruptMask;
      if (fault && fault->dropOffset >= 0 && size_t(fault->dropOffset) < b.size()) {
        const size_t from = size_t(fault->dropOffset);
        // The drop is clamped to the frame's end: with 10 bytes, offset 8 and count 5, two bytes
        // go; a negative count drops none.
        const size_t count = std::min(b.size() - from, size_t(std::max(fault->dropCount, 0)));
        b.erase(b.begin() + long(from), b.begin() + long(from + count));
      }
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  // A silent fault without garbage sends nothing and holds nothing.
  if (out.empty()) return;
  if (holdUntil != 0) {
    std::lock_guard<std::mutex> l(clockMutex_);
    // A held answer goes out from sendDue(), run by the loop or by settle(), once its time has
    // come.
    held_.push_back({holdUntil, std::move(out)});
    return;
  }
  trace("-> ", out);
  writeAll(out);
}

void SimRack::handle(const Decoded& d) {
  trace("<- ", d.bytes);
  // Frames that failed their check are traced but never answered.
  if (d.status != Decoded::Ok) return;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (lineDown_) return;
  }
  const Frame& f = d.frame;
  std::shared_ptr<Module> alone;
  if (f.address == kBroadcast) {
    std::lock_guard<std::mutex> l(mutex_);
    alone = broadcastModule_;
  }
  // A broadcast peer takes every broadcast frame, so the modules' broadcast() is not called while
  // one is set.
  if (alone) {
    std::optional<Fault> fault = takeFault(kBroadcast);
    std::vector<Frame> frames;
    {
      std::lock_guard<std::mutex> l(alone->mutex());
      frames = alone->answer(f);
      record(*alone);
    }
    answerWith(frames, f, fault);
    return;
  }
  if (f.address == kBroadcast) {
    // The modules are copied under mutex_ and then called under their own mutexes, so no module
    // call runs with mutex_ held.
    std::vector<std::shared_ptr<Module>> all;
    bool supervision;
    {
      std::lock_guard<std::mutex> l(mutex_);
      for (auto& m : modules_) all.push_back(m.second);
      supervision = answerSupervision_ && isSupervision(f);
    }
    for (auto& m : all) {
      std::lock_guard<std::mutex> l(m->mutex());
      m->broadcast(f);
      record(*m);
    }
    const uint32_t highest = highestAddress();
    // The supervision answer copies the request's type, sequence and data with the highest
    // address; with no module in, highestAddress() is 0 and nothing answers.
    if (supervision && highest != 0) {
      Frame a;
      a.type = f.type;
      a.seq = f.seq;
      a.address = highest;
      a.data = f.data;
      answerWith({a}, f, takeFault(kBroadcast));
    }
    return;
  }
  std::shared_ptr<Module> m = module(f.address);
  // A frame for an absent or pulled module is left unanswered, and no fault is taken for it.
  if (!m) return;
  std::optional<Fault> fault = takeFault(f.address);
  std::vector<Frame> frames;
  {
    std::lock_guard<std::mutex> l(m->mutex());
    frames = m->answer(f);
    record(*m);
  }
  answerWith(frames, f, fault);
}

void SimRack::loop() {
  uint8_t buf[4096];
  while (!stop_) {
    const uint64_t nextHeld = sendDue();
    int waitMs = kLoopPollMs;
    // Integer division truncates, so 1 ms is added to wake after the answer is due: 3500 µs waits
    // 4 ms.
    if (nextHeld != 0 && nextHeld / 1000u + 1 < uint64_t(waitMs)) waitMs = int(nextHeld / 1000u + 1);
    struct pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // idle_ is true from just before the poll until input is seen; waitIdle() and settle() read it
    // from other threads.
    idle_ = true;
    int r = ::poll(p, 2, waitMs);
    if (r > 0 && (p[0].revents & POLLIN)) idle_ = false;
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (p[0].revents & POLLIN) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      ++reads_;
      std::vector<Decoded> decoded;
      decoder_.feed(buf, size_t(n), decoded);
      {
        std::lock_guard<std::mutex> l(mutex_);
        if (raw_.size() + size_t(n) > kMaxRaw) raw_.erase(raw_.begin(), raw_.begin() + long(raw_.size() / 2));
        raw_.insert(raw_.end(), buf, buf + n);
        for (const Decoded& d : decoded) {
          if (received_.size() >= kMaxDecoded) received_.erase(received_.begin(), received_.begin() + kMaxDecoded / 2);
          received_.push_back(d);
        }
      }
      // Waiters are woken before the frames are answered.
      if (!decoded.empty()) frameArrived_.notify_all();
      for (const Decoded& d : decoded) handle(d);
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      pause(20);  // nobody on the line: do not spin
    }
  }
}

}  // namespace rack
