// Simulated transmodulator module of the Morvel family.
//
// Requests are answered by frame type: 4 identification, 0 status,
// 1 configuration, each with the data bytes the test sets (from frame byte 6
// on), so a test can hand the controller any answer vector, short ones
// included; 3 commands (data byte 0 = code):
//  - 0x89 firmware announcement: answered [0x89];
//  - transfers: begin 0x80 (type, 32-bit size), data 0x81 (type, chunk),
//    end 0x82 (type, CRC-32); each answered echoing command and type at the
//    request's sequence. The blocks must come at sequences 1..7, 0, 1 ...
//    after the begin at 0 and the end at the sequence after the last block; a
//    frame out of sequence, a block beyond the announced size or an end
//    before it was reached is refused (no answer) and noted;
//  - 0x25 clock: answered [0x25, the bytes learnt] (setClock);
//  - any other command is acknowledged echoing its code.
// A code given a wrong echo is answered with that echo instead; a silenced
// code gets no answer. Every request is recorded; the state is guarded by
// mutex() so tests may read and change it while the rack runs.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rack/module.h"

namespace rack {
namespace models {

struct MorvelTransfer {
  uint8_t type = 0;
  uint32_t size = 0;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> sequences;  // of the block frames, in order
  std::vector<uint8_t> trailer;    // bytes of the end frame after the type
  bool complete = false;
  std::string refusal;
};

class MorvelModule : public Module {
 public:
  explicit MorvelModule(uint32_t address);

  void setIdentification(std::vector<uint8_t> data);
  void setStatus(std::vector<uint8_t> data);
  void setConfiguration(std::vector<uint8_t> data);
  void setClock(std::vector<uint8_t> data);
  // An identification answer: type code, sub-model, firmware, options byte,
  // name (up to 8 characters), then the class-1 block (identification byte,
  // FPGA and hardware versions, hardware options byte).
  static std::vector<uint8_t> identification(uint8_t typeCode, uint16_t subModel, uint16_t firmware,
                                             uint8_t options, const std::string& name, uint8_t idByte = 0,
                                             uint16_t fpga = 0, uint16_t hw = 0, uint8_t hwOptions = 0);

  void setWrongEcho(uint8_t code, uint8_t echo);
  void silence(uint8_t code, bool on = true);

  std::vector<Frame> requests() const;
  // The data of the commands received (frame type 3), without the transfer
  // frames.
  std::vector<std::vector<uint8_t>> commands() const;
  std::vector<MorvelTransfer> transfers() const;
  void clearRequests();

  std::vector<Frame> answer(const Frame& request) override;

 private:
  std::vector<uint8_t> transfer(const Frame& f, bool& answered);

  std::vector<uint8_t> identification_;
  std::vector<uint8_t> status_;
  std::vector<uint8_t> configuration_;
  std::vector<uint8_t> clock_;
  std::map<uint8_t, uint8_t> wrongEcho_;
  std::set<uint8_t> silent_;
  std::vector<Frame> requests_;
  std::vector<MorvelTransfer> transfers_;
  uint8_t nextSeq_ = 0;
};

}  // namespace models
}  // namespace rack
