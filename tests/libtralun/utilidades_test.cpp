// CRC-8, CRC-32 and the text helpers of the library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libtralun/tralun.h"

namespace {

// Casts away const so that literals fit the library's unsigned char pointer parameters.
unsigned char* u(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }

// 0xA1 and 0xCBF43926 are the standard check values of CRC-8/MAXIM and CRC-32 over "123456789".
TEST(Crc, CheckValuesOverTheNineDigits) {
  EXPECT_EQ(crc8(0, u("123456789"), 9), 0xA1);
  EXPECT_EQ(calcular_crc_32_tralun(0, u("123456789"), 9), 0xCBF43926u);
}

// Passing the running value back in continues the CRC, so splitting the input 4 + 5 gives the same
// result as one call.
TEST(Crc, ContinuesOverFurtherData) {
  EXPECT_EQ(crc8(crc8(0, u("1234"), 4), u("56789"), 5), 0xA1);
  const unsigned int parte = calcular_crc_32_tralun(0, u("1234"), 4);
  EXPECT_EQ(calcular_crc_32_tralun(parte, u("56789"), 5), 0xCBF43926u);
}

// With no data, CRC-32 gives 0 whatever the start value, while crc8 returns its start value
// unchanged.
TEST(Crc, Crc32OfNoDataIsZeroWhateverTheRunningValue) {
  EXPECT_EQ(calcular_crc_32_tralun(0, u(""), 0), 0u);
  EXPECT_EQ(calcular_crc_32_tralun(0xCBF43926UL, u("x"), 0), 0u);
}

struct CasoHextoasc {
  unsigned long valor;
  unsigned char ancho, base, relleno;
  const char* texto;
};

// Output is right-aligned to exactly ancho characters: high digits beyond the width are dropped
// (0x12345 at width 2 gives "45"), a value of 0 gives only fill, and base 36 uses digits up to
// 'Z'.
TEST(Hextoasc, WritesExactlyWidthCharacters) {
  const CasoHextoasc casos[] = {
      {0x1F, 4, 16, '0', "001F"},   {0x12345, 2, 16, '0', "45"}, {0, 3, 16, ' ', "   "},
      {1234, 6, 10, ' ', "  1234"}, {8, 3, 8, '0', "010"},      {0xFFFFFFFFUL, 8, 16, ' ', "FFFFFFFF"},
      {35, 2, 36, '0', "0Z"},       {7, 14, 10, '*', "*************7"},
  };
  for (const CasoHextoasc& c : casos) {
    unsigned char buf[20];
    std::memset(buf, '#', sizeof buf);
    hextoasc_tralun(buf, c.valor, c.ancho, c.base, c.relleno);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), c.ancho), c.texto) << c.valor;
    EXPECT_EQ(buf[c.ancho], '#') << "no terminator, nothing beyond the width";
  }
}

// Bases 0, 1, 2 and 7 are refused, and the buffer is left untouched.
TEST(Hextoasc, RefusesBasesBelowEightWithoutWriting) {
  for (unsigned char base : {0, 1, 2, 7}) {
    unsigned char buf[16];
    std::memset(buf, '#', sizeof buf);
    hextoasc_tralun(buf, 0xFFFFFFFFUL, 12, base, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof buf), std::string(16, '#')) << int(base);
  }
}

struct CasoValor {
  unsigned char base;
  unsigned int valor;
  unsigned char ancho, decimales, relleno;
  const char* texto;
};

// The point takes one of the ancho places and is followed by exactly decimales digits. The integer
// part gets a '0' while the fraction is padded with the fill character, so 5 with two decimals and
// fill ' ' gives " 0. 5"; when the width is used up, 99 gives ".99" with no integer digit.
TEST(FormatValor, PlacesTheDecimalPointAndTerminates) {
  const CasoValor casos[] = {
      {10, 1234, 6, 2, ' ', " 12.34"}, {10, 7, 5, 2, '0', "00.07"}, {10, 50, 5, 1, ' ', "  5.0"},
      {10, 5, 5, 2, ' ', " 0. 5"},     {10, 0, 4, 0, ' ', "   0"},  {10, 5, 4, 0, ' ', "   5"},
      {16, 0xAB, 4, 0, ' ', "  AB"},   {10, 99, 3, 2, ' ', ".99"},
  };
  for (const CasoValor& c : casos) {
    unsigned char buf[20];
    std::memset(buf, '#', sizeof buf);
    format_valor_tralun(c.base, buf, c.valor, c.ancho, c.decimales, c.relleno);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), c.texto) << c.valor << " " << int(c.decimales);
  }
}

// A decimal count of at least the width, a width of 0 and a base below 8 are each refused before
// anything is written.
TEST(FormatValor, RefusesArgumentsOutsideItsBufferWithoutWriting) {
  const CasoValor casos[] = {
      {10, 12, 3, 3, ' ', ""},  // decimals equal to the width
      {10, 12, 3, 9, ' ', ""},  // decimals beyond the width
      {10, 12, 0, 0, ' ', ""},  // no width at all
      {7, 12, 6, 2, ' ', ""},   // base below 8
  };
  for (const CasoValor& c : casos) {
    unsigned char buf[16];
    std::memset(buf, '#', sizeof buf);
    format_valor_tralun(c.base, buf, c.valor, c.ancho, c.decimales, c.relleno);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof buf), std::string(16, '#'))
        << int(c.base) << " " << int(c.ancho) << " " << int(c.decimales);
  }
}

// The high and low bytes are each printed as two decimal digits mod 100: 0xC8 is 200 and gives
// "00", 0xFF is 255 and gives "55". Bits above 16 are ignored, and six bytes are written including
// the terminator.
TEST(FormatVersion, TwoDecimalPairs) {
  const struct {
    unsigned int version;
    const char* texto;
  } casos[] = {{0x0A05, "10.05"}, {0, "00.00"}, {0x0103, "01.03"}, {0xC8FF, "00.55"}, {0x12C8FF, "00.55"}};
  for (const auto& c : casos) {
    unsigned char buf[8];
    std::memset(buf, '#', sizeof buf);
    format_version_tralun(buf, c.version);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), c.texto);
    EXPECT_EQ(buf[6], '#') << "six bytes with the terminator";
  }
}

// Each of the two characters is a hex digit in either case, and anything else counts as 0: "G1"
// gives 0x01, and "9" gives 0x90 because its terminator is read as the second digit.
TEST(AsciiHex, TwoCharactersAnyOtherCountsAsZero) {
  const struct {
    const char* texto;
    unsigned char valor;
  } casos[] = {{"7f", 0x7F}, {"G1", 0x01}, {"A0", 0xA0}, {"fF", 0xFF}, {"zz", 0x00}, {"9", 0x90}, {"", 0x00}};
  for (const auto& c : casos) EXPECT_EQ(ascii_hex_tralun(u(c.texto)), c.valor) << c.texto;
}

}  // namespace
