// CRC-8 of CRC-8 mode frames and CRC-32 of transfer checks.
#include <array>
#include <cstdint>

#include "libtralun/tralun_mensaje.h"
#include "libtralun/tralun_utilidades.h"

namespace {

// Dallas/Maxim CRC-8: reflected polynomial 0x8C.
constexpr std::array<uint8_t, 256> tablaCrc8() {
  // Entry i is byte i shifted through eight reflected steps, which lets crc8 process one input
  // byte per lookup.
  std::array<uint8_t, 256> t{};
  for (unsigned int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<uint8_t>((c >> 1) ^ 0x8C) : static_cast<uint8_t>(c >> 1);
    t[i] = c;
  }
  return t;
}

// IEEE 802.3 CRC-32: reflected polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> tablaCrc32() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}

// Both tables are built at compile time.
constexpr std::array<uint8_t, 256> crc_array = tablaCrc8();
constexpr std::array<uint32_t, 256> crc32_array = tablaCrc32();

}  // namespace

extern "C" {

unsigned char crc8(unsigned char crc, unsigned char const* datos, unsigned int n) {
  // The crc argument is the running value, so a buffer can be processed in pieces; enlace.cpp
  // always starts from 0.
  for (unsigned int i = 0; i < n; ++i) crc = crc_array[crc ^ datos[i]];
  return crc;
}

unsigned int calcular_crc_32_tralun(unsigned long crc, unsigned char* datos, unsigned int len) {
  // An empty buffer returns 0 whatever the starting value.
  if (len == 0) return 0;
  // Inverting on entry and on exit makes the previous result a valid starting value, so feeding a
  // and then b gives the CRC of a followed by b.
  uint32_t c = ~static_cast<uint32_t>(crc);
  for (unsigned int i = 0; i < len; ++i) c = crc32_array[(c ^ datos[i]) & 0xFFu] ^ (c >> 8);
  return ~c;
}

}  // extern "C"
