// Common behaviour of the simulated direct-drive modules (KOP, JOB, WUD).
//
// Requests are answered by frame type: 4 identification, 0 status, 2 alarms,
// 1 configuration, 3 commands (data byte 0 = command code). A command that
// the module knows changes its state and is acknowledged by echoing its code;
// an unknown command gets no answer. A first information read (0x83) is
// answered "end of data" (0x82, type); the LED order (0x85) is acknowledged. Every request is recorded, so tests
// can see what went out; the state is guarded by mutex(), so tests may read
// and change it while the rack runs.
//
// Every model holds its configuration bytes from frame byte 6 on, and two
// alarm bytes, here; a model's commands write their value bytes into the
// configuration through a table of ConfigTarget.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "rack/module.h"

namespace rack {
namespace models {

class DirectModule : public Module {
 public:
  // First frame byte of the configuration bytes.
  static constexpr unsigned kFirstConfigByte = 6;

  // A command that writes its `count` value bytes into the configuration
  // from `frameByte` on.
  struct ConfigTarget {
    uint8_t code;
    unsigned frameByte;
    unsigned count;
  };

  // `config`: the initial configuration bytes, from frame byte 6 on; their
  // number fixes the last byte the model holds.
  DirectModule(uint32_t address, std::vector<uint8_t> config) : Module(address), config_(std::move(config)) {}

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

  // The two alarm bytes.
  void setAlarms(uint8_t first, uint8_t second);
  // Configuration frame byte from 6 to the model's last; a byte outside is
  // not held (set does nothing, read gives 0).
  void setConfigByte(unsigned frameByte, uint8_t value);
  uint8_t configByte(unsigned frameByte) const;

 protected:
  // Payloads; called with mutex() held.
  virtual std::vector<uint8_t> identification() const = 0;
  virtual std::vector<uint8_t> status() const = 0;
  // The two alarm bytes unless the model answers otherwise.
  virtual std::vector<uint8_t> alarms() const;
  // All the configuration bytes unless the model answers otherwise.
  virtual std::vector<uint8_t> configuration() const;
  // Applies command data (data[0] = code); false for an unknown command.
  virtual bool apply(const std::vector<uint8_t>& data) = 0;

  // The entry of command `code` in `targets`; null when there is none.
  template <size_t N>
  static const ConfigTarget* findTarget(const ConfigTarget (&targets)[N], uint8_t code) {
    for (const ConfigTarget& t : targets)
      if (t.code == code) return &t;
    return nullptr;
  }
  // Writes the value bytes of `data` (after the code) where `t` says. The
  // caller has checked the length; called with mutex() held.
  void storeTarget(const ConfigTarget& t, const std::vector<uint8_t>& data);

  // Called with mutex() held.
  const std::array<uint8_t, 2>& alarmBytes() const { return alarms_; }
  const std::vector<uint8_t>& configBytes() const { return config_; }

 private:
  std::vector<uint8_t> config_;
  std::array<uint8_t, 2> alarms_{{0, 0}};
  std::vector<Frame> requests_;
  std::map<uint8_t, uint8_t> wrongEcho_;
};

inline void putWord(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w & 0xFF));
}

}  // namespace models
}  // namespace rack
