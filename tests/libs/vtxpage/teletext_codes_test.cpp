/*
 * Checks the page's Hamming 8/4 and odd-parity encoders against zvbi for every byte value, in
 * plain and in reversed bit order. It decodes the reversed form with the same helpers the page
 * tests use. The fixed values pin a few outputs of each encoder.
 */
#include <gtest/gtest.h>

#include "teletext_decoder.h"
#include "vtxpage/teletext_page.h"

namespace {

using norva::tTeletextPage;

// Running all 256 inputs shows that the high nibble is ignored. The reversed output must be
// exactly the bit reversal of the plain one.
TEST(TeletextCodes, EveryNibbleMatchesTheIndependentHammingCode) {
  tTeletextPage page(1, 0);
  for (unsigned n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    const uint8_t plain = page.hamming84encode(static_cast<uint8_t>(n), false);
    const uint8_t reversed = page.hamming84encode(static_cast<uint8_t>(n), true);
    EXPECT_EQ(plain, vbi_ham8(n & 0x0F));  // only the low nibble counts
    EXPECT_EQ(reversed, vbi_rev8(plain));
    EXPECT_EQ(vtxtest::unham(reversed), static_cast<int>(n & 0x0F));
  }
  // Reference values of the code.
  EXPECT_EQ(page.hamming84encode(0, false), 0x15);
  EXPECT_EQ(page.hamming84encode(1, false), 0x02);
  EXPECT_EQ(page.hamming84encode(15, false), 0xEA);
  EXPECT_EQ(page.hamming84encode(0, true), 0xA8);
  EXPECT_EQ(page.hamming84encode(1, true), 0x40);
}

// Bit 7 is set whenever needed to make the count of ones odd. 0x20 has one set bit and stays 0x20.
// 0x00 gets bit 7 and becomes 0x80. 'A' (0x41) has two set bits and becomes 0xC1, which reversed
// is 0x83.
TEST(TeletextCodes, EveryCharacterMatchesTheIndependentOddParity) {
  tTeletextPage page(1, 0);
  for (unsigned c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const uint8_t plain = page.oddparityencode(static_cast<uint8_t>(c), false);
    const uint8_t reversed = page.oddparityencode(static_cast<uint8_t>(c), true);
    EXPECT_EQ(plain, vbi_par8(c & 0x7F));  // bit 7 of the input is replaced
    EXPECT_EQ(reversed, vbi_rev8(plain));
    EXPECT_EQ(vtxtest::unpar(reversed), static_cast<int>(c & 0x7F));
  }
  EXPECT_EQ(page.oddparityencode(0x20, false), 0x20);
  EXPECT_EQ(page.oddparityencode(0x20, true), 0x04);
  EXPECT_EQ(page.oddparityencode(0x00, false), 0x80);
  EXPECT_EQ(page.oddparityencode(0x00, true), 0x01);
  EXPECT_EQ(page.oddparityencode('A', false), 0xC1);
  EXPECT_EQ(page.oddparityencode('A', true), 0x83);
}

}  // namespace
