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
//  - information reads: a first request 0x83 (type, ...) opens a read of the
//    data learnt for that type (setInformation), answered [0x81, type, up to
//    253 bytes] per request and then [0x82, type] once all was sent; next
//    requests are 0x81 (type) while a read is open (a 0x81 outside a read is
//    a transfer block). Type 20 is the channel-map block (setChannelMap):
//    its first answer carries the 32-bit size of the entries, then the
//    2-byte header and the entries;
//  - a completed transfer of type 20 becomes the module's channel map, so
//    the next block read reports what was sent; whenever the map is set
//    the service list (information type 3) follows it, one service item
//    per entry (SID, LCN, "Service <SID>", provider "Rack");
//  - 0x2D channel map, old protocol: [0x2D] alone is answered [0x2D, the
//    bytes learnt] (setOldMap); a longer frame is a send, kept (oldMapSent)
//    and acknowledged;
//  - 0x30 blocked PIDs: the read [0x30, SID, 0] is answered [0x30, SID, the
//    PIDs learnt for the SID]; a send [0x30, SID, PIDs] stores them;
//  - 0x14 headend control: answered [0x14, the bytes learnt]
//    (setHeadendControl) when some were learnt, else echoed;
//  - any other command is acknowledged echoing its code.
// A code given a wrong echo is answered with that echo instead; a silenced
// code gets no answer. Every request is recorded; the state is guarded by
// mutex() so tests may read and change it while the rack runs.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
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
  void setInformation(uint8_t type, std::vector<uint8_t> data);
  void setOldMap(std::vector<uint8_t> data);
  void setHeadendControl(std::vector<uint8_t> data);
  void setBlockedPids(uint16_t sid, std::vector<uint16_t> pids);
  std::vector<uint16_t> blockedPids(uint16_t sid) const;
  std::vector<uint8_t> oldMapSent() const;

  // One channel-map entry of the block protocol.
  struct MapEntry {
    uint16_t lcn = 0, sid = 0, input = 0;
    std::string language = "all";
    uint8_t status = 0;
    uint16_t pmt = 0;
    std::vector<uint16_t> pids;
  };
  // Sets the block map (information type 20) to these entries; `announced`
  // overrides the service count of the header when not negative.
  void setChannelMap(const std::vector<MapEntry>& entries, int announced = -1);
  // A module with the answers of a working transmodulator of `subModel`
  // (firmware 01.82): identification, a locked status, a configuration on
  // network 12289 with its address as TSID, and a channel map of three
  // services (SIDs address x 100 + 1..3), and an SDT of those services
  // (information type 12). For the demo rack.
  static std::shared_ptr<MorvelModule> sample(uint32_t address, uint16_t subModel);
  // An SDT read's answer (first and last section number, then one section
  // with its CRC) listing `sids` as digital television services named
  // "Service <SID>" of provider "Rack".
  static std::vector<uint8_t> sdtAnswer(uint16_t tsid, uint16_t onid, const std::vector<uint16_t>& sids);
  // The entries of a block, header included.
  static std::vector<uint8_t> mapBlock(const std::vector<MapEntry>& entries, int announced = -1);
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
  std::vector<uint8_t> information(const Frame& f);
  void setMapBlockLocked(const std::vector<uint8_t>& block);

  std::vector<uint8_t> identification_;
  std::vector<uint8_t> status_;
  std::vector<uint8_t> configuration_;
  std::vector<uint8_t> clock_;
  std::map<uint8_t, uint8_t> wrongEcho_;
  std::set<uint8_t> silent_;
  std::vector<Frame> requests_;
  std::vector<MorvelTransfer> transfers_;
  uint8_t nextSeq_ = 0;
  std::map<uint8_t, std::vector<uint8_t>> information_;
  bool readOpen_ = false;
  uint8_t readType_ = 0;
  size_t readOffset_ = 0;
  std::vector<uint8_t> oldMap_;
  std::vector<uint8_t> oldMapSent_;
  std::vector<uint8_t> headend_;
  std::map<uint16_t, std::vector<uint16_t>> blockedPids_;
};

}  // namespace models
}  // namespace rack
