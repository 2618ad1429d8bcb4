// The bus frame's tables read whole: every entry of the CRC-8 table and of
// the CRC-32 table (one byte from each start value), the known check values,
// and the doubling of 0xA5 at every offset of a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libtralun/tralun_mensaje.h"
#include "libtralun/tralun_utilidades.h"
#include "libtralun/trama.h"

namespace tablastrama {
namespace {

// Dallas/Maxim CRC-8 one bit at a time: reflected polynomial 0x8C.
uint8_t crc8Bit(uint8_t crc, uint8_t byte) {
  crc ^= byte;
  for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint8_t((crc >> 1) ^ 0x8C) : uint8_t(crc >> 1);
  return crc;
}

// IEEE 802.3 CRC-32 one bit at a time: reflected polynomial 0xEDB88320,
// inverted on entry and exit.
uint32_t crc32Bit(uint32_t crc, const std::vector<uint8_t>& datos) {
  uint32_t c = ~crc;
  for (uint8_t byte : datos) {
    c ^= byte;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(TablasTrama, EveryEntryOfTheCrc8Table) {
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned char b = static_cast<unsigned char>(v);
    // From 0, and continued from a running value, each table entry is used.
    EXPECT_EQ(crc8(0, &b, 1), crc8Bit(0, b)) << v;
    EXPECT_EQ(crc8(0x5A, &b, 1), crc8Bit(0x5A, b)) << v;
  }
  const unsigned char nueve[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc8(0, nueve, 9), 0xA1);  // the check value of this CRC-8
  EXPECT_EQ(crc8(crc8(0, nueve, 4), nueve + 4, 5), 0xA1);
  EXPECT_EQ(crc8(0x33, nueve, 0), 0x33);
}

TEST(TablasTrama, EveryEntryOfTheCrc32Table) {
  for (unsigned v = 0; v < 256; ++v) {
    std::vector<uint8_t> uno{uint8_t(v)};
    EXPECT_EQ(calcular_crc_32_tralun(0, uno.data(), 1), crc32Bit(0, uno)) << v;
    EXPECT_EQ(calcular_crc_32_tralun(0x12345678, uno.data(), 1), crc32Bit(0x12345678, uno)) << v;
  }
  std::vector<uint8_t> nueve{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(calcular_crc_32_tralun(0, nueve.data(), 9), 0xCBF43926u);  // the check value of this CRC-32
  const unsigned parte = calcular_crc_32_tralun(0, nueve.data(), 4);
  EXPECT_EQ(calcular_crc_32_tralun(parte, nueve.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(calcular_crc_32_tralun(0x1234, nueve.data(), 0), 0u);
}

TEST(TablasTrama, A5IsDoubledAtEveryOffsetFromTwoOn) {
  // A frame of 20 bytes with a single 0xA5 at each offset in turn.
  for (size_t pos = 0; pos < 20; ++pos) {
    std::vector<unsigned char> trama(20, 0x11);
    trama[pos] = 0xA5;
    std::vector<unsigned char> linea(tralun::tamRellenada(trama.size()));
    linea.resize(tralun::rellenaTrama(trama.data(), trama.size(), linea.data()));
    std::vector<unsigned char> esperado = trama;
    if (pos >= 2) esperado.insert(esperado.begin() + long(pos), 0xA5);
    EXPECT_EQ(linea, esperado) << "offset " << pos;
  }
}

}  // namespace
}  // namespace tablastrama
