// Common behaviour of the simulated direct-drive modules (KOP, JOB, WUD).
//
// Requests are answered by frame type: 4 identification, 0 status, 2 alarms,
// 1 configuration, 3 commands (data byte 0 = command code). A command that
// the module knows changes its state and is acknowledged by echoing its code;
// an unknown command gets no answer. A first information read (0x83) is
// answered "end of data" (0x82, type); the LED order (0x85) is acknowledged. Every request is recorded, so tests
// can see what went out; the state is guarded by mutex(), so tests may read
// and change it while the rack runs.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "rack/module.h"

namespace rack {
namespace models {

class DirectModule : public Module {
 public:
  explicit DirectModule(uint32_t address) : Module(address) {}

  std::vector<Frame> answer(const Frame& request) override;

  // Every request received, oldest first.
  std::vector<Frame> requests() const;
  // The data of the commands (frame type 3) received, oldest first.
  std::vector<std::vector<uint8_t>> commands() const;
  // Number of requests of one frame type.
  size_t countOfType(uint8_t type) const;
  void clearRequests();

  // Misbehaviour for command `code`: answer echoing `echo` instead (the
  // command is not applied).
  void setWrongEcho(uint8_t code, uint8_t echo);
  void clearWrongEchoes();

 protected:
  // Payloads; called with mutex() held.
  virtual std::vector<uint8_t> identification() const = 0;
  virtual std::vector<uint8_t> status() const = 0;
  virtual std::vector<uint8_t> alarms() const = 0;
  virtual std::vector<uint8_t> configuration() const = 0;
  // Applies command data (data[0] = code); false for an unknown command.
  virtual bool apply(const std::vector<uint8_t>& data) = 0;

 private:
  std::vector<Frame> requests_;
  std::map<uint8_t, uint8_t> wrongEcho_;
};

inline void putWord(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w & 0xFF));
}

}  // namespace models
}  // namespace rack
