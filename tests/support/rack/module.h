// A module of the simulated rack.
//
// Module models subclass rack::Module and answer the requests addressed to
// them. answer() and broadcast() run on the rack's thread while the rack holds
// the module's mutex(); a model that shares state with the test thread takes
// mutex() in its accessors too.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rack/frame.h"

namespace rack {

class Module {
 public:
  // How the module frames its answers.
  enum class Mode {
    FollowRequest,  // in the mode of the request
    Normal,
    Crc8,
  };

  explicit Module(uint32_t address) : address_(address) {}
  virtual ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  uint32_t address() const { return address_; }

  // The frames sent back for a request addressed to this module (none: silent).
  virtual std::vector<Frame> answer(const Frame& request) = 0;
  // A frame sent to the broadcast address; nothing is sent back.
  virtual void broadcast(const Frame& frame) { (void)frame; }

  void setMode(Mode m) { mode_ = m; }
  Mode mode() const { return mode_; }

  std::mutex& mutex() const { return mutex_; }

  // The values the module holds, as the controller stores them in its
  // module variables: (variable, value text) pairs; none for a model that
  // reports none. Takes mutex().
  virtual std::vector<std::pair<std::string, std::string>> reportedValues() const { return {}; }

  // A change of state the module took, for the rack's record
  // (SimRack::setRecord).
  struct Change {
    enum class Kind { Write, Transfer };
    Kind kind = Kind::Write;
    uint8_t code = 0;            // Write: the command code; Transfer: the transfer type
    std::vector<uint8_t> value;  // Write: the value bytes the module stored
    uint32_t size = 0;           // Transfer: the payload bytes received
  };
  // The changes noted since the last call, oldest first; the rack takes them
  // after every request. Call with mutex() held.
  std::vector<Change> takeChanges();

 protected:
  // An answer to `request` with `data`: same frame type, sequence number and
  // address, framed in the module's mode. Call with mutex() held.
  Frame reply(const Frame& request, std::vector<uint8_t> data) const;
  // A parameter or command the module took and stored; a transfer it took
  // to its end. Call with mutex() held.
  void noteWrite(uint8_t code, std::vector<uint8_t> value);
  void noteTransfer(uint8_t type, uint32_t size);

 private:
  std::vector<Change> changes_;
  const uint32_t address_;
  std::atomic<Mode> mode_{Mode::FollowRequest};
  mutable std::mutex mutex_;
};

// A module that answers with canned payloads:
//  - frame type 4 (identification): [type code, sub-model high, sub-model low]
//    unless set otherwise;
//  - frame type 3 (commands, data byte 0 = command): a queued answer for the
//    command, else the answer set for the command; without one, a first
//    information-read request (0x83) is answered "end of data" (0x82, type)
//    and any other command is acknowledged by echoing data bytes 0 and 1;
//  - other frame types: the answer set for the type, else no data.
// Every request and broadcast is recorded; the module stores nothing, so it
// notes no change.
class CannedModule : public Module {
 public:
  CannedModule(uint32_t address, uint8_t typeCode, uint16_t subModel = 0);

  void setAnswer(uint8_t frameType, std::vector<uint8_t> data);
  void setCommandAnswer(uint8_t command, std::vector<uint8_t> data);
  void queueCommandAnswer(uint8_t command, std::vector<uint8_t> data);

  std::vector<Frame> requests() const;
  std::vector<Frame> broadcasts() const;

  std::vector<Frame> answer(const Frame& request) override;
  void broadcast(const Frame& frame) override;

 private:
  std::map<uint8_t, std::vector<uint8_t>> byType_;
  std::map<uint8_t, std::vector<uint8_t>> byCommand_;
  std::map<uint8_t, std::deque<std::vector<uint8_t>>> queued_;
  std::vector<Frame> requests_;
  std::vector<Frame> broadcasts_;
};

}  // namespace rack
