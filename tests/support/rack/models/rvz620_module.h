// Simulated receiver module of the Rvz620 family.
//
// Requests are answered by frame type: 4 identification, 0 status, 2 alarms,
// 1 configuration, 3 commands (data byte 0 = code). The identification,
// status and configuration answers are the data bytes the test sets (from
// frame byte 6 on), so a test can hand the controller any answer vector,
// short ones included. Commands:
//  - transfers: begin 0x80 (type, 32-bit size), data 0x81 (type, chunk), end
//    0x82 (type, trailer such as a CRC-32); the family sends them all at
//    sequence 0, so the blocks are taken in arrival order. Each is
//    acknowledged echoing command and type; a block beyond the announced size
//    or an end before it was reached is refused (no answer);
//  - 0x22 (tuning mode) is answered [0x22, result], the result set by the test
//    (0 = accepted);
//  - one-byte parameter codes that the configuration carries write their value
//    into the configuration byte, so the next read reports it;
//  - any other command is acknowledged echoing its code.
// A code given a wrong echo is answered with that echo instead and not
// applied; a silenced code gets no answer. Every request is recorded; the
// state is guarded by mutex() so tests may read and change it while the rack
// runs.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rack/module.h"

namespace rack {
namespace models {

struct Rvz620Transfer {
  uint8_t type = 0;
  uint32_t size = 0;
  std::vector<uint8_t> payload;
  std::vector<size_t> blockSizes;
  std::vector<uint8_t> trailer;
  bool complete = false;
  std::string refusal;
};

class Rvz620Module : public Module {
 public:
  // Frame byte of the configuration answer that holds a one-byte parameter.
  static constexpr unsigned kFirstConfigByte = 6;

  explicit Rvz620Module(uint32_t address);

  // Answer data (from frame byte 6 on).
  void setIdentification(std::vector<uint8_t> data);
  void setStatus(std::vector<uint8_t> data);
  void setAlarm(uint8_t alarm);
  void setConfiguration(std::vector<uint8_t> data);
  std::vector<uint8_t> configuration() const;
  // An identification answer: type code, model id, firmware and second
  // version, 12 serial bytes, the three flags, a name (none: empty) and the
  // third version and identification level after it.
  static std::vector<uint8_t> identification(uint8_t typeCode, uint16_t modelId, uint16_t firmware,
                                             uint16_t version2, const std::string& serial, const std::string& name,
                                             uint16_t version3, uint8_t level);

  void setTuningResult(uint8_t result);
  void setWrongEcho(uint8_t code, uint8_t echo);
  void silence(uint8_t code, bool on = true);
  // Takes `count` more data blocks, then answers none (-1: no limit).
  void stopBlocksAfter(int count);

  // Runs on the rack's thread, with the module's mutex held, for every
  // request before it is answered.
  void onRequest(std::function<void(const Frame&)> f);

  std::vector<Frame> requests() const;
  // The data of the commands (frame type 3) received, oldest first, without
  // the transfer frames.
  std::vector<std::vector<uint8_t>> commands() const;
  // Transfer frames received, answered or not.
  std::vector<Frame> transferFrames() const;
  std::vector<Rvz620Transfer> transfers() const;
  void clearRequests();

  std::vector<Frame> answer(const Frame& request) override;

 private:
  std::vector<uint8_t> transfer(const Frame& f, bool& answered);

  std::vector<uint8_t> identification_;
  std::vector<uint8_t> status_;
  uint8_t alarm_ = 0;
  std::vector<uint8_t> configuration_;
  uint8_t tuningResult_ = 0;
  std::map<uint8_t, uint8_t> wrongEcho_;
  std::set<uint8_t> silent_;
  std::vector<Frame> requests_;
  std::vector<Frame> transferFrames_;
  std::vector<Rvz620Transfer> transfers_;
  std::function<void(const Frame&)> onRequest_;
  int blocksLeft_ = -1;
};

}  // namespace models
}  // namespace rack
