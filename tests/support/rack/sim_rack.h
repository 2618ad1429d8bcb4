// A simulated rack of modules on the master side of a pseudo-terminal.
//
// The controller's code opens slavePath() as its bus device. The rack decodes
// every frame written there and answers by module address like the real
// modules: each rack::Module answers the requests addressed to it; frames to
// FF FF FF are handed to every module, and the supervision request (type 3,
// data 85 01) is answered by the rack with the highest module address in the
// address field. Frames with a bad checksum or CRC-8 are recorded and not
// answered. Faults (rack::Fault) make it misbehave, for one module or for all.
//
// The answer loop runs in a background thread (start()/stop()) or in the
// caller's thread (run() until requestStop()). All members may be called from
// any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "rack/fault.h"
#include "rack/frame.h"
#include "rack/module.h"

namespace rack {

class SimRack {
 public:
  // Opens the pseudo-terminal; throws std::runtime_error when it cannot.
  SimRack();
  ~SimRack();  // stops the loop and closes the pseudo-terminal
  SimRack(const SimRack&) = delete;
  SimRack& operator=(const SimRack&) = delete;

  const std::string& slavePath() const { return slavePath_; }

  void addModule(std::shared_ptr<Module> module);  // replaces one at the same address
  // A peer alone on its line that answers at the broadcast address (the RF
  // detector): frames to FF FF FF go to its answer() instead of the modules'
  // broadcast(), under the faults set for address FF FF FF.
  void setBroadcastModule(std::shared_ptr<Module> module);
  void removeModule(uint32_t address);
  // A module pulled out of the rack: it answers nothing, and the supervision
  // answer counts only the modules still in. putBackAll() puts every pulled
  // module back as it was. Pulling an address without a module does nothing.
  void pullModule(uint32_t address);
  void putBackAll();
  std::vector<uint32_t> pulledAddresses() const;
  // A module of another model kept aside for its address: swapModule(a)
  // puts it at `a` in place of the module there (pulled or not), which waits
  // aside; putBackAll() puts the first one back. Each keeps its own state.
  // Swapping an address without a spare does nothing.
  void addSpare(std::shared_ptr<Module> module);
  void swapModule(uint32_t address);
  std::shared_ptr<Module> module(uint32_t address) const;
  // Highest module address (0 without modules).
  uint32_t highestAddress() const;

  void setFault(uint32_t address, const Fault& fault);
  void setGlobalFault(const Fault& fault);  // for modules without a fault of their own
  void clearFaults();
  // The rack does not answer the supervision broadcast while this is off.
  void setAnswerSupervision(bool on);
  // A line that goes away: while it is down the rack reads and records what
  // arrives but nothing answers, supervision included; it comes back up with
  // every module as it was.
  void setLineDown(bool down);

  void start();
  void stop();
  void run();
  // Ends run() or the thread soon; safe inside a signal handler.
  void requestStop();

  // Writes bytes to the controller as they are.
  void sendRaw(const std::vector<uint8_t>& bytes);
  void send(const Frame& frame) { sendRaw(encodeFrame(frame)); }

  // Everything decoded so far (also frames with a bad check), oldest first.
  std::vector<Decoded> received() const;
  // Raw bytes received so far.
  std::vector<uint8_t> rawReceived() const;
  void clearReceived();
  // Waits until at least `count` frames were decoded; false on timeout.
  bool waitForFrames(size_t count, int timeoutMs) const;
  // Waits until the rack has taken every byte sent to it and answered (late
  // answers included) and the line has then stayed quiet for 50 ms (bytes
  // written on the other side reach the rack a little later); false on
  // timeout. Needs the loop running.
  bool waitIdle(int timeoutMs) const;

  // Runs the rack's delays (Fault::delayMs) on a test's clock instead of the
  // wall clock: a delayed answer goes out once `nowMicros` has reached its
  // time and settle() is called. For tests driven by testsupport::FakeClock,
  // whose input waits call settle() (see RackClock in the test support).
  void followClock(std::function<uint64_t()> nowMicros);
  // Waits, in real time and briefly, until the rack has taken every byte
  // written to it and sent every answer due by the followed clock (or is
  // waiting for that clock to reach a delay's end). Needs the loop running;
  // false when the rack does not settle within `timeoutMs`.
  bool settle(int timeoutMs = 5000) const;

  // Serial settings of the line as the controller set them.
  struct termios lineTermios() const;
  speed_t lineSpeed() const;
  void setLineSpeed(speed_t speed);

  // Writes one line per frame received and sent ("<- " / "-> " and the bytes).
  void setTrace(std::ostream* os);

  // Appends to the file at `path` one line per change a module took
  // (Module::Change), before the module's answer goes out; each line is
  // written whole by one write, so a reader sees it at once and a rack that
  // is killed loses none. The lines, fields apart by one space:
  //   <ms> write <address> <code> <value>
  //   <ms> transfer <address> <type> <size>
  // <ms> the CLOCK_REALTIME milliseconds, address, code, type and size in
  // decimal, value the stored bytes in lowercase hexadecimal without spaces
  // ("-" when none). False (errno set) when the file cannot be opened.
  bool setRecord(const std::string& path);

 private:
  void loop();
  void handle(const Decoded& d);
  std::optional<Fault> takeFault(uint32_t address);
  void answerWith(const std::vector<Frame>& frames, const Frame& request, const std::optional<Fault>& fault);
  bool pause(int ms);
  void writeAll(const std::vector<uint8_t>& bytes) const;
  void trace(const char* dir, const std::vector<uint8_t>& bytes) const;
  // Takes the changes `m` noted and writes them to the record; call with
  // m.mutex() held.
  void record(Module& m) const;
  // Now on the followed clock, or on the steady clock without one.
  uint64_t nowMicros() const;
  // Sends the held-back answers (Fault::delayOwnOnly) that are due; returns
  // the microseconds until the next one (0 when none is held).
  uint64_t sendDue() const;

  int master_ = -1;
  int slaveKeep_ = -1;  // keeps the line open while the controller closes and reopens it
  int wake_[2] = {-1, -1};
  std::string slavePath_;

  mutable std::mutex mutex_;
  mutable std::condition_variable frameArrived_;
  std::map<uint32_t, std::shared_ptr<Module>> modules_;
  std::map<uint32_t, std::shared_ptr<Module>> pulled_;
  std::map<uint32_t, std::shared_ptr<Module>> spares_;
  std::map<uint32_t, std::shared_ptr<Module>> swappedOut_;  // the first modules while their spares stand
  std::shared_ptr<Module> broadcastModule_;
  std::map<uint32_t, Fault> faults_;
  std::optional<Fault> globalFault_;
  bool answerSupervision_ = true;
  bool lineDown_ = false;
  std::vector<Decoded> received_;
  std::vector<uint8_t> raw_;
  std::ostream* trace_ = nullptr;
  std::atomic<int> recordFd_{-1};

  mutable std::mutex writeMutex_;
  struct HeldAnswer {
    uint64_t due;
    std::vector<uint8_t> bytes;
  };
  mutable std::vector<HeldAnswer> held_;  // guarded by clockMutex_
  std::atomic<bool> stop_{false};
  std::atomic<bool> idle_{false};  // the loop waits for input
  std::atomic<uint64_t> reads_{0};  // reads of the line so far
  std::function<uint64_t()> clock_;  // followed clock; empty for the wall clock
  mutable std::mutex clockMutex_;
  mutable std::condition_variable clockMoved_;
  std::atomic<uint64_t> waitingUntil_{0};  // end of the delay waited on the followed clock
  std::thread thread_;
  FrameDecoder decoder_;
};

}  // namespace rack
