/*
 * Encodes and decodes module-bus frames for the simulated rack. frameBytes lays out one frame,
 * scrambling the data and appending a CRC-8 in CRC-8 mode; stuff doubles start bytes after the
 * header; encodeFrame chains the two. FrameDecoder is a byte-at-a-time state machine: feed
 * unstuffs bytes into frame_, push works out the frame length once six bytes are in, and finish
 * checks and decodes the frame and then calls reset. reset leaves skipped_ alone, so that count
 * keeps growing across frames.
 */
#include "rack/frame.h"

#include <cstdio>

namespace rack {

namespace {
constexpr uint8_t kStart = 0xA5;
constexpr uint8_t kScramble = 0x55;
}  // namespace

// Reflected CRC-8, taken least significant bit first and starting from 0; for the single byte 0x01
// the loop ends at 0x5E.
uint8_t crc8Maxim(const uint8_t* bytes, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t in = bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      bool mix = ((crc ^ in) & 0x01) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;
      in >>= 1;
    }
  }
  return crc;
}

std::vector<uint8_t> frameBytes(const Frame& f) {
  std::vector<uint8_t> b;
  b.push_back(kStart);
  // Each field is masked into place: CRC-8 mode, sequence 3 and type 4 give 0xB4.
  b.push_back(uint8_t((f.crc8 ? 0x80 : 0x00) | ((f.seq & 0x07) << 4) | (f.type & 0x0F)));
  b.push_back(uint8_t(f.address >> 16));
  b.push_back(uint8_t(f.address >> 8));
  b.push_back(uint8_t(f.address));
  b.push_back(uint8_t(f.data.size()));
  for (uint8_t d : f.data) b.push_back(f.crc8 ? uint8_t(d ^ kScramble) : d);
  int sum = 0;
  for (size_t i = 1; i < b.size(); ++i) sum += b[i];
  // The checksum is summed over the bytes from offset 1 as they go out, scrambled data included,
  // so offsets 1 through the checksum add to 0 mod 256: for A5 03 00 00 01 00 the sum is 4 and the
  // checksum 0xFC.
  b.push_back(uint8_t(-sum));
  // Covers offsets 1..5+N and leaves out the checksum just pushed.
  if (f.crc8) b.push_back(crc8Maxim(b.data() + 1, b.size() - 2));
  return b;
}

std::vector<uint8_t> stuff(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    // Offsets 0 and 1 are never doubled, even when the header byte is 0xA5.
    if (i > 1 && bytes[i] == kStart) out.push_back(kStart);
  }
  return out;
}

std::vector<uint8_t> encodeFrame(const Frame& f) { return stuff(frameBytes(f)); }

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(t, sizeof t, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += t;
  }
  return s;
}

void FrameDecoder::reset() {
  state_ = State::Idle;
  escape_ = false;
  frame_.clear();
}

void FrameDecoder::feed(const uint8_t* bytes, size_t n, std::vector<Decoded>& out) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::Idle:
        if (b == kStart) {
          frame_.assign(1, kStart);
          state_ = State::Header;
        } else {
          ++skipped_;
        }
        break;
      case State::Header:
        frame_.push_back(b);  // the header is never doubled
        state_ = State::Body;
        escape_ = false;
        break;
      case State::Body:
        if (escape_) {
          escape_ = false;
          if (b == kStart) {
            push(kStart, out);
          } else {
            // A lone start byte: the frame so far is lost, b is a new header.
            skipped_ += frame_.size();
            frame_.assign(1, kStart);
            frame_.push_back(b);
          }
        } else if (b == kStart) {
          escape_ = true;
        } else {
          push(b, out);
        }
        break;
    }
  }
}

void FrameDecoder::push(uint8_t b, std::vector<Decoded>& out) {
  frame_.push_back(b);
  if (frame_.size() < 6) return;
  const bool crc = (frame_[1] & 0x80) != 0;
  // The start byte, header, three address bytes and length make six; with N = 2 in CRC-8 mode the
  // frame is 10 bytes long.
  const size_t total = 6 + size_t(frame_[5]) + 1 + (crc ? 1 : 0);
  if (frame_.size() == total) finish(out);
}

void FrameDecoder::finish(std::vector<Decoded>& out) {
  Decoded d;
  d.bytes = frame_;
  const bool crc = (frame_[1] & 0x80) != 0;
  const size_t n = frame_[5];
  uint8_t sum = 0;
  for (size_t i = 1; i < 7 + n; ++i) sum = uint8_t(sum + frame_[i]);
  d.frame.crc8 = crc;
  d.frame.seq = uint8_t((frame_[1] >> 4) & 0x07);
  d.frame.type = uint8_t(frame_[1] & 0x0F);
  d.frame.address = (uint32_t(frame_[2]) << 16) | (uint32_t(frame_[3]) << 8) | frame_[4];
  for (size_t i = 0; i < n; ++i) d.frame.data.push_back(crc ? uint8_t(frame_[6 + i] ^ kScramble) : frame_[6 + i]);
  // The checksum is tested first, so a frame that fails both checks reports BadChecksum.
  if (sum != 0) d.status = Decoded::BadChecksum;
  else if (crc && crc8Maxim(frame_.data() + 1, 5 + n) != frame_[6 + n + 1]) d.status = Decoded::BadCrc;
  out.push_back(std::move(d));
  reset();
}

}  // namespace rack
