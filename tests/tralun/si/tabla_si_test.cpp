// Checksum, BCD packing and network kinds of the SI table base.
#include <gtest/gtest.h>

#include <cstring>

#include "tralun/si/tabla_si.h"

namespace {

using norva_modules::ttablaSI;

// Runs the CRC from the all-ones register over the text's bytes, leaving out its terminating zero.
uint32_t crc(const char* texto) {
  return ttablaSI::calculaCrc32(0xFFFFFFFF, reinterpret_cast<const unsigned char*>(texto),
                                int32_t(std::strlen(texto)));
}

TEST(TablaSI, Crc32OfMpeg2SystemsCheckValues) {
  EXPECT_EQ(crc("123456789"), 0x0376E6E7u);
  EXPECT_EQ(crc("abc"), 0x9B73448Cu);
  // A zero length with a null pointer returns whatever register it was given, checked here for
  // three starts.
  for (uint32_t inicio : {0xFFFFFFFFu, 0u, 0x12345678u}) EXPECT_EQ(ttablaSI::calculaCrc32(inicio, nullptr, 0), inicio);
  // A negative length reads nothing, so the register comes back unchanged.
  EXPECT_EQ(ttablaSI::calculaCrc32(0x12345678u, reinterpret_cast<const unsigned char*>("x"), -3), 0x12345678u);
}

TEST(TablaSI, ABlockFollowedByItsOwnCrcGivesZero) {
  std::vector<unsigned char> b{0x46, 0xF0, 0x0C, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x02, 0xFF};
  const uint32_t c = ttablaSI::calculaCrc32(0xFFFFFFFF, b.data(), int32_t(b.size()));
  // Appends the CRC high byte first (shifts 24, 16, 8, 0), which makes the check over block plus
  // CRC come out zero.
  for (int d = 24; d >= 0; d -= 8) b.push_back(uint8_t(c >> d));
  EXPECT_EQ(ttablaSI::calculaCrc32(0xFFFFFFFF, b.data(), int32_t(b.size())), 0u);
  // The running register continues over split blocks.
  const uint32_t mitad = ttablaSI::calculaCrc32(0xFFFFFFFF, b.data(), 5);
  EXPECT_EQ(ttablaSI::calculaCrc32(mitad, b.data() + 5, int32_t(b.size() - 5)), 0u);
}

TEST(TablaSI, PackedBcdKeepsTheEightLowestDigits) {
  const ttablaSI t;
  const std::pair<uint32_t, uint32_t> casos[] = {
      {0, 0}, {9, 9}, {10, 0x10}, {6875, 0x6875}, {474000, 0x00474000}, {99999999, 0x99999999},
      {4294967295u, 0x94967295},
  };
  // Each decimal digit takes one nibble; 4294967295 has ten digits, so its top two are dropped,
  // leaving 0x94967295.
  for (const auto& [valor, bcd] : casos) EXPECT_EQ(t.binarioABCD(valor), bcd) << valor;
}

TEST(TablaSI, NetworkKindOfSubModels) {
  const ttablaSI t;
  for (unsigned c = 0; c <= 25; ++c) {
    unsigned esperado = 0;
    // Any code from 0 to 25 that neither test matches expects kind 0.
    if (c == 4 || (c >= 8 && c <= 13)) esperado = 1;
    if ((c >= 14 && c <= 16) || c == 18 || c == 19) esperado = 2;
    EXPECT_EQ(t.tipoRed(c), esperado) << c;
  }
  EXPECT_EQ(t.tipoRed(0xFFFFFFFFu), 0u);
}

}  // namespace
