// The receiving side of addressed transfers and of the speed change, as a
// module of the rack does it. Written from the wire format alone, apart from
// the controller's code.
//
// Frames (type 3 to the module, data byte 0 the command, byte 1 the transfer
// type):
//   begin  0x80, type, total size (32 bits, high byte first)   sequence 0
//   block  0x81, type, payload bytes                          sequence 1, 2, ... mod 8
//   end    0x82, type [, trailer: e.g. a check value]          the next sequence
//   speed  0x84, new speed in bits per second (24 bits, high byte first)
//
// Every frame taken is answered echoing its command and type (the speed
// change: its four bytes); the answer carries the request's sequence number
// as every answer of the rack does. The payload is assembled by sequence
// number: a block or end that repeats the sequence of the last frame taken is
// a retry of the controller (answered again, taken once); any other sequence
// but the expected one is refused. A refused frame gets no answer and ends
// the transfer, whose later frames stay unanswered until a new begin. Refused
// as well: a block of another transfer type, a block beyond the announced
// size, an end before the announced size was received, and blocks or ends
// with no transfer begun. A begin starts a new transfer (one in progress is
// abandoned) unless it repeats the begin of a transfer that has taken nothing
// yet.
//
// A speed change that names a speed of the serial line is answered and, when
// the side knows its rack, switches the rack's line to that speed; any other
// speed is refused. The switch is made while the answer is built, just before
// the rack writes it: both ends of a pseudo-terminal share one set of line
// settings and the speed does not touch the bytes, so this way the controller,
// which reopens its end only after it has read the answer, always has the
// last word and the line shows the speed the controller chose.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

#include "rack/module.h"

namespace rack {

class SimRack;

// One transfer as the module received it.
struct Transfer {
  enum class State {
    Receiving,  // begun, no end yet
    Complete,   // the end was taken
    Abandoned,  // a new begin came before the end
    Refused,    // a frame was refused (see refusal)
  };
  uint8_t type = 0;
  uint32_t size = 0;               // announced by the begin
  std::vector<uint8_t> payload;    // the blocks' bytes in sequence order
  std::vector<uint8_t> sequences;  // sequence of each block taken
  std::vector<size_t> blockSizes;  // payload bytes of each block taken
  std::vector<uint8_t> trailer;    // end bytes after command and type
  uint8_t endSequence = 0;
  size_t retries = 0;              // repeated frames answered again
  State state = State::Receiving;
  std::string refusal;             // why the transfer was refused
};

class TransferSide {
 public:
  // `rack`: the rack whose line follows the speed changes (none: the line is
  // left alone).
  explicit TransferSide(SimRack* rack = nullptr) : rack_(rack) {}

  // True when `request` is a transfer or speed-change frame; then `answer`
  // holds the data of the answer, or nothing when the frame is refused or
  // the side is silent.
  bool take(const Frame& request, std::optional<std::vector<uint8_t>>& answer);

  // Every transfer begun, oldest first.
  const std::vector<Transfer>& transfers() const { return transfers_; }
  // Speeds asked for, oldest first (also refused ones).
  const std::vector<uint32_t>& speedChanges() const { return speeds_; }
  // Transfer and speed-change frames received, answered or not.
  const std::vector<Frame>& frames() const { return frames_; }

  // Answers `count` more transfer or speed-change frames, then none (the
  // frames are not even taken) until silenceAfter(-1).
  void silenceAfter(int count) { answersLeft_ = count; }
  // Run for every transfer or speed-change frame before it is taken.
  void onFrame(std::function<void(const Frame&)> f) { onFrame_ = std::move(f); }

 private:
  std::optional<std::vector<uint8_t>> begin(const Frame& f);
  std::optional<std::vector<uint8_t>> block(const Frame& f);
  std::optional<std::vector<uint8_t>> end(const Frame& f);
  std::optional<std::vector<uint8_t>> speed(const Frame& f);
  std::nullopt_t refuse(Transfer& t, const std::string& why);
  // The transfer whose frames are taken now, or null.
  Transfer* open();

  SimRack* rack_;
  std::vector<Transfer> transfers_;
  std::vector<uint32_t> speeds_;
  std::vector<Frame> frames_;
  uint8_t lastCommand_ = 0;  // command and sequence of the last frame taken
  uint8_t lastSeq_ = 0;
  int answersLeft_ = -1;
  std::function<void(const Frame&)> onFrame_;
};

// A module with a transfer side: transfer and speed-change frames are
// answered by its TransferSide, everything else by the module it wraps (any
// model of the rack), which keeps its own state and accessors. Answers are
// framed in the wrapped module's mode.
class TransferModule : public Module {
 public:
  TransferModule(std::shared_ptr<Module> inner, SimRack* rack = nullptr);

  std::vector<Frame> answer(const Frame& request) override;
  void broadcast(const Frame& frame) override;

  const std::shared_ptr<Module>& inner() const { return inner_; }

  // Copies of the side's records, safe while the rack runs.
  std::vector<Transfer> transfers() const;
  std::vector<uint32_t> speedChanges() const;
  std::vector<Frame> frames() const;
  void silenceAfter(int count);
  // Runs on the rack's thread with the module's mutex held.
  void onFrame(std::function<void(const Frame&)> f);

 private:
  std::shared_ptr<Module> inner_;
  TransferSide side_;
};

// termios speed of `bitsPerSecond`, or nothing when the line has none.
std::optional<speed_t> lineSpeedOf(uint32_t bitsPerSecond);

}  // namespace rack
