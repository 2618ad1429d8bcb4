// Frames of the module bus as the simulated modules see them.
//
// This encoder and decoder are written apart from the controller's library on
// purpose, so that a fault in one is not mirrored in the other.
//
// Wire format: 0xA5, header (bit 7 CRC-8 mode, bits 6..4 sequence, bits 3..0
// type), 24-bit address (high byte first), N, N data bytes (XORed with 0x55 in
// CRC-8 mode), checksum (offsets 1.. sum to 0 mod 256), CRC-8 (Dallas/Maxim
// over offsets 1..5+N, CRC-8 mode only); every 0xA5 after the header doubled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rack {

constexpr uint32_t kBroadcast = 0xFFFFFF;

struct Frame {
  uint8_t type = 0;      // 0..15
  uint8_t seq = 0;       // 0..7
  uint32_t address = 0;  // 24 bits
  bool crc8 = false;     // CRC-8 mode
  std::vector<uint8_t> data;  // clear data (at most 255 bytes)
};

// Dallas/Maxim CRC-8 (bitwise).
uint8_t crc8Maxim(const uint8_t* bytes, size_t n);

// The frame bytes before stuffing (7 + N, or 8 + N in CRC-8 mode).
std::vector<uint8_t> frameBytes(const Frame& f);
// The bytes on the wire: frameBytes with every 0xA5 after offset 1 doubled.
std::vector<uint8_t> stuff(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> encodeFrame(const Frame& f);

// "A5 03 00 00 01 00 FC" style text of bytes.
std::string hex(const std::vector<uint8_t>& bytes);

// One frame taken off the wire.
struct Decoded {
  enum Status { Ok, BadChecksum, BadCrc };
  Status status = Ok;
  Frame frame;                // data are clear (unscrambled) even when the check failed
  std::vector<uint8_t> bytes; // the frame bytes without stuffing
};

// Incremental decoder: skips bytes before a start byte; a single 0xA5 after the
// header (one that is not doubled) starts a new frame.
class FrameDecoder {
 public:
  void feed(const uint8_t* bytes, size_t n, std::vector<Decoded>& out);
  void reset();
  // Bytes thrown away outside frames or by resynchronisation.
  size_t skipped() const { return skipped_; }

 private:
  void push(uint8_t b, std::vector<Decoded>& out);
  void finish(std::vector<Decoded>& out);

  enum class State { Idle, Header, Body };
  State state_ = State::Idle;
  bool escape_ = false;          // a 0xA5 was seen, waiting for its double
  std::vector<uint8_t> frame_;   // bytes from the start byte on, without stuffing
  size_t skipped_ = 0;
};

}  // namespace rack
