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
//    into the configuration byte, and code 0x01 (input frequency and symbol
//    rate, any of its three forms) its five bytes into frame bytes 6-10, so
//    the next read reports them;
//  - information reads: a first request 0x83 (type, ...) opens a read of the
//    data learnt for that type (setInformation), answered [0x81, type, up to
//    253 bytes] per request and then [0x82, type] once all was sent; next
//    requests are 0x81 (type) while a read is open. A type without data
//    learnt is answered [0x82, type] at once (an empty read);
//  - 0x24 (detailed state, kind in data byte 1) is answered [0x24, the bytes
//    learnt for the kind] (setDetail), from frame byte 7 on;
//  - 0x17 (clock) is answered [0x17, the bytes learnt] (setClock); until a
//    test sets them, as a receiver locked to a stream: clock state 1 and
//    the local time of the host's clock at the answer (a valid broadcast
//    time, no zone rules). noValidTime() is the answer of a receiver locked
//    to a stream that carries no valid time;
//  - any other command is acknowledged echoing its code.
// A code given a wrong echo is answered with that echo instead and not
// applied; a silenced code gets no answer. Every request is recorded; the
// state is guarded by mutex() so tests may read and change it while the rack
// runs.
#pragma once
#include <cstdint>
#include <functional>
#include <ctime>
#include <map>
#include <optional>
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
  // True for the module type codes of the receiver family's models.
  static bool isReceiverType(uint8_t typeCode);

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

  // Data of an information read of `type`: PPV lists (10, 11), CI screens
  // (7, 19), popup lists (1, 2, 4, 6), any bytes, hostile ones included.
  void setInformation(uint8_t type, std::vector<uint8_t> data);
  // Answer bytes after the echoed 0x24 for a detailed-state request of
  // `kind` (7 pay-per-view notice, 4 service identification).
  void setDetail(uint8_t kind, std::vector<uint8_t> data);
  // Answer bytes after the echoed 0x17 of the clock request, in place of
  // the valid time of the host's clock answered by default.
  void setClock(std::vector<uint8_t> data);
  // A CI screen answer (types 7 and 19): state, a byte not used, the count
  // byte, then each text with its NUL. `count` < 0: the number of texts.
  static std::vector<uint8_t> screen(uint8_t state, const std::vector<std::string>& texts, int count = -1);
  // A clock answer (after 0x17): state, time, and with `zone` the offsets
  // before and after the change (minutes) and the change's local time.
  struct LocalTime {
    uint8_t hour, minute, second, day, month, yearSince1900;
  };
  static std::vector<uint8_t> clock(uint8_t state, LocalTime t);
  static std::vector<uint8_t> clock(uint8_t state, LocalTime t, int16_t before, int16_t after, LocalTime change);
  // The default answer at `now`: clock state 1 and `now` as local time.
  static std::vector<uint8_t> validClock(time_t now);
  // The answer of a receiver locked to a stream without a valid time:
  // clock state 0, every time byte 0.
  static std::vector<uint8_t> noValidTime();

  void setTuningResult(uint8_t result);
  void setWrongEcho(uint8_t code, uint8_t echo);
  void clearWrongEcho(uint8_t code);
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
  std::vector<uint8_t> information(const Frame& f);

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
  std::map<uint8_t, std::vector<uint8_t>> information_;
  std::map<uint8_t, std::vector<uint8_t>> details_;
  std::optional<std::vector<uint8_t>> clock_;  // none: validClock() of the host's clock
  bool readOpen_ = false;
  uint8_t readType_ = 0;
  size_t readOffset_ = 0;
};

}  // namespace models
}  // namespace rack
