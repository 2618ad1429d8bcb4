// Byte codes of teletext packets (internal): Hamming 8/4 for address bytes,
// odd parity for character bytes, and the bit reversal of the byte order on
// the wire.
#pragma once
#include <cstdint>

namespace norva {
namespace teletext {

// Hamming 8/4 code of nibble & 0x0F: bits P1 D1 P2 D2 P3 D3 P4 D4 from bit 0
// to bit 7, D1 being the nibble's lowest bit.
constexpr uint8_t hamming84(uint8_t nibble) {
  const unsigned d1 = nibble & 1u, d2 = (nibble >> 1) & 1u, d3 = (nibble >> 2) & 1u,
                 d4 = (nibble >> 3) & 1u;
  const unsigned p1 = 1u ^ d1 ^ d3 ^ d4;
  const unsigned p2 = 1u ^ d1 ^ d2 ^ d4;
  const unsigned p3 = 1u ^ d1 ^ d2 ^ d3;
  const unsigned p4 = 1u ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

// Character & 0x7F with bit 7 set so that the number of ones is odd.
constexpr uint8_t oddParity(uint8_t character) {
  unsigned c = character & 0x7Fu;
  unsigned ones = 0;
  for (unsigned b = c; b != 0; b >>= 1) ones += b & 1u;
  return static_cast<uint8_t>((ones % 2 == 0) ? (c | 0x80u) : c);
}

// The byte with bit 0 in bit 7, bit 1 in bit 6, and so on.
constexpr uint8_t reverseBits(uint8_t b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
  return static_cast<uint8_t>(r);
}

}  // namespace teletext
}  // namespace norva
