/*
 * Tests tTeletextPage, which is built with addText and encoded by saveToString into a 2000-byte
 * buffer. The output is decoded back with the zvbi-based decoder, so most expectations are on
 * magazine, row codes and text rather than raw bytes. The encoding is one 42-byte header packet
 * followed by one 42-byte packet for each row written. A packet is 45 bytes when the run-in bytes
 * are kept. Refused runs, file output and the debug print are tested too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "teletext_decoder.h"
#include "temp_root.h"
#include "vtxpage/teletext_page.h"

namespace {

using norva::tTeletextPage;
using vtxtest::decode;

// The page as saveToString encodes it (the buffer as large as the callers'),
// checking the zero byte after the last one.
std::vector<uint8_t> encoded(const tTeletextPage& page, bool skipRunIn = true) {
  // Filled with 0x55 so that the zero found after the last byte shows saveToString wrote it.
  std::vector<char> buffer(2000, '\x55');
  int n = page.saveToString(buffer.data(), skipRunIn);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, 2000);
  EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + n);
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// With no text only the header packet is sent. 0x40 is the reversed Hamming code of magazine 1,
// and 0xA8 that of zero, used for the row code, page digits and six control bytes. Header
// characters never written are zeros, whose reversed parity code is 0x01.
TEST(TeletextPage, EmptyPageIsOneHeaderPacket) {
  tTeletextPage page(1, 0);
  std::vector<uint8_t> expected = {0x40, 0xA8, 0xA8, 0xA8};
  expected.insert(expected.end(), 6, 0xA8);
  expected.insert(expected.end(), 32, 0x01);  // header zeros coded as they are
  EXPECT_EQ(encoded(page), expected);

  vtxtest::DecodedPage d = decode(encoded(page));
  EXPECT_EQ(d.magazine, 1);
  EXPECT_EQ(d.rowCode, 0);
  EXPECT_EQ(d.control, std::vector<int>(6, 0));
  EXPECT_EQ(d.header, std::string(32, '\0'));
  EXPECT_TRUE(d.rows.empty());
}

// Only the low three bits of the magazine are sent, so 8 becomes 0 and 15 becomes 7. The page
// number is split into decimal digits: 37 gives units 7 and tens 3.
TEST(TeletextPage, HeaderCarriesMagazineAndPageDigits) {
  struct Case {
    uint8_t magazine, page;
    int mag, units, tens;
  } cases[] = {{1, 37, 1, 7, 3}, {7, 0, 7, 0, 0}, {8, 99, 0, 9, 9}, {15, 5, 7, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.magazine) + "/" + std::to_string(c.page));
    tTeletextPage page(c.magazine, c.page);
    ASSERT_TRUE(page.addText("x", 2, 1, 7, false));
    vtxtest::DecodedPage d = decode(encoded(page));
    EXPECT_EQ(d.magazine, c.mag);
    EXPECT_EQ(d.pageUnits, c.units);
    EXPECT_EQ(d.pageTens, c.tens);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].magazine, c.mag);
  }
}

// Row 1 is the header, so "Cabecera" with colour 6 fills 9 of its 32 characters starting at the
// first. Rows 2 and 5 become packets with row codes 1 and 4. Column 1 is a row's first character
// and holds the colour, with the text after it.
TEST(TeletextPage, TextRunsLandInTheirColumnsAndDecodeBack) {
  tTeletextPage page(1, 0);
  ASSERT_TRUE(page.addText("AB", 2, 1, 7, false));
  ASSERT_TRUE(page.addText("Hola", 5, 10, 3, true));
  ASSERT_TRUE(page.addText("Cabecera", 1, 1, 6, false));
  std::vector<uint8_t> bytes = encoded(page);
  ASSERT_EQ(bytes.size(), 3u * 42u);
  // The row packet starts with the reversed codes of the magazine and of row index 1.
  EXPECT_EQ(bytes[42], page.hamming84encode(1, true));
  EXPECT_EQ(bytes[43], page.hamming84encode(1, true));

  vtxtest::DecodedPage d = decode(bytes);
  EXPECT_EQ(d.header, std::string("\x06" "Cabecera") + std::string(23, '\0'));
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0].rowCode, 1);
  EXPECT_EQ(d.rows[0].text, "\x07" "AB" + blanks(37));
  EXPECT_EQ(d.rows[1].rowCode, 4);
  // Double height in column 10, colour in 11, text from 12.
  EXPECT_EQ(d.rows[1].text, blanks(9) + "\x0D\x03" "Hola" + blanks(25));
}

// A row run at column 1 keeps its colour plus 38 characters, leaving the 40th a space. The
// double-height run at column 30 keeps 8 characters in columns 32 to 39. The header leaves its
// 32nd character zero.
TEST(TeletextPage, LongTextIsCutBeforeTheLastColumn) {
  const std::string fifty(50, 'z');
  tTeletextPage page(1, 0);
  ASSERT_TRUE(page.addText(fifty.c_str(), 2, 1, 7, false));
  ASSERT_TRUE(page.addText(fifty.c_str(), 3, 30, 2, true));
  ASSERT_TRUE(page.addText(fifty.c_str(), 1, 1, 1, false));
  vtxtest::DecodedPage d = decode(encoded(page));
  EXPECT_EQ(d.header, "\x01" + std::string(30, 'z') + std::string(1, '\0'));
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0].text, "\x07" + std::string(38, 'z') + " ");
  EXPECT_EQ(d.rows[1].text, blanks(29) + "\x0D\x02" + std::string(8, 'z') + " ");
}

// The second run writes colour 1 at column 3 and text from column 4, replacing C and D but keeping
// E and F. Row 4 ends all blank yet is still sent, with row code 3.
TEST(TeletextPage, LaterRunsOverwriteAndBlankRowsAreStillSent) {
  tTeletextPage page(1, 0);
  ASSERT_TRUE(page.addText("ABCDEF", 2, 1, 7, false));
  ASSERT_TRUE(page.addText("xy", 2, 3, 1, false));
  ASSERT_TRUE(page.addText("AB", 4, 1, 7, false));
  // Overwritten by spaces, colour code included.
  ASSERT_TRUE(page.addText("  ", 4, 1, ' ', false));
  vtxtest::DecodedPage d = decode(encoded(page));
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0].text, "\x07" "A\x01xyEF" + blanks(33));
  EXPECT_EQ(d.rows[1].rowCode, 3);
  EXPECT_EQ(d.rows[1].text, blanks(40));
}

TEST(TeletextPage, RowAddressCarriesTheIndexLowNibble) {
  tTeletextPage page(2, 0);
  for (int row = 2; row <= 24; ++row) ASSERT_TRUE(page.addText("r", row, 1, 7, false));
  std::vector<uint8_t> bytes = encoded(page);
  EXPECT_EQ(bytes.size(), 24u * 42u);
  vtxtest::DecodedPage d = decode(bytes);
  ASSERT_EQ(d.rows.size(), 23u);
  for (int row = 2; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(d.rows[row - 2].magazine, 2);
    EXPECT_EQ(d.rows[row - 2].rowCode, (row - 1) & 0x0F);  // rows 17..24 repeat 1..8
  }
  // With the run-in bytes every packet is 45 bytes, the first three coded zeros.
  std::vector<uint8_t> withRunIn = encoded(page, false);
  ASSERT_EQ(withRunIn.size(), 24u * 45u);
  for (size_t p = 0; p < withRunIn.size(); p += 45) {
    EXPECT_EQ(withRunIn[p], 0xA8);
    EXPECT_EQ(withRunIn[p + 1], 0xA8);
    EXPECT_EQ(withRunIn[p + 2], 0xA8);
    // Each 45-byte packet is compared, after its run-in bytes, with the 42-byte packet of the same
    // index; p / 45 * 42 is where that packet starts.
    std::vector<uint8_t> a(withRunIn.begin() + p + 3, withRunIn.begin() + p + 45);
    std::vector<uint8_t> b(bytes.begin() + p / 45 * 42, bytes.begin() + p / 45 * 42 + 42);
    EXPECT_EQ(a, b);
  }
}

// Byte 10 is the first header character. Row columns start at byte 44, so column 5 (the colour) is
// byte 48 and column 6 ('A') is byte 49. An unwritten row character codes as a space, 0x04, while
// the header codes its unwritten zeros as 0x01.
TEST(TeletextPage, ZeroCharactersAreSpacesInRowsButCodedZerosInTheHeader) {
  tTeletextPage page(1, 0);
  ASSERT_TRUE(page.addText("A", 2, 5, 7, false));
  std::vector<uint8_t> bytes = encoded(page);
  ASSERT_EQ(bytes.size(), 84u);
  EXPECT_EQ(bytes[10], 0x01);      // header character 1, never written
  EXPECT_EQ(bytes[42 + 2], 0x04);  // row column 1, never written
  EXPECT_EQ(bytes[42 + 6], page.oddparityencode(7, true));
  EXPECT_EQ(bytes[42 + 7], 0x83);  // "A"
  EXPECT_EQ(bytes[83], 0x04);
}

// Every case starts from the same one-run page and compares the whole encoding. A refused call
// must return false and change no byte, and an accepted call must change the encoding. The
// accepted limits are rows 1 to 24 (22 for double height), and the last start is column 39 in a
// row (38 for double height) and 31 in the header.
TEST(TeletextPage, RefusedRunsChangeNothing) {
  const std::string fiftyA(50, 'A');
  struct Case {
    const char* what;
    const char* text;
    int row, col;
    bool doubleHeight;
    bool accepted;
  } cases[] = {
      {"row 24", "t", 24, 1, false, true},
      {"row 25", "t", 25, 1, false, false},
      {"row 0", "t", 0, 1, false, false},
      {"negative row", "t", -3, 1, false, false},
      {"double height row 22", "t", 22, 1, true, true},
      {"double height row 23", "t", 23, 1, true, false},
      {"null text", nullptr, 2, 1, false, false},
      {"column 0", "t", 2, 0, false, false},
      {"negative column", "t", 2, -1, false, false},
      {"column that wraps in 8 bits", "t", 2, 250, false, false},
      {"huge column", "t", 2, INT_MAX, false, false},
      {"most negative column", "t", 2, INT_MIN, false, false},
      {"last start of a row", fiftyA.c_str(), 2, 39, false, true},
      {"past the row", "t", 2, 40, false, false},
      {"last double-height start", "t", 2, 38, true, true},
      {"double height past the row", "t", 2, 39, true, false},
      {"last start of the header", "t", 1, 31, false, true},
      {"past the header", "t", 1, 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTeletextPage page(1, 0);
    ASSERT_TRUE(page.addText("before", 2, 1, 7, false));
    const std::vector<uint8_t> before = encoded(page);
    EXPECT_EQ(page.addText(c.text, c.row, c.col, 5, c.doubleHeight), c.accepted);
    if (c.accepted) {
      EXPECT_NE(encoded(page), before);
    } else {
      EXPECT_EQ(encoded(page), before);
    }
  }
}

// At column 39 only the colour fits before the last column, which stays a space. The text is
// dropped, yet the call still succeeds.
TEST(TeletextPage, RunAtTheLastStartWritesOnlyItsAttribute) {
  tTeletextPage page(1, 0);
  ASSERT_TRUE(page.addText("ignored", 3, 39, 4, false));
  vtxtest::DecodedPage d = decode(encoded(page));
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].text, blanks(38) + "\x04 ");
}

// For both run-in settings, saveToFile returns 1 and writes the same bytes as saveToString.
// Encoding a second time gives those bytes again, so encoding leaves the page unchanged.
TEST(TeletextPage, FileAndStringCarryTheSameBytesAndEncodingKeepsThePage) {
  testsupport::TempRoot root;
  tTeletextPage page(1, 23);
  ASSERT_TRUE(page.addText("Evento 1", 3, 2, 2, true));
  ASSERT_TRUE(page.addText("(01-02-2024 20:30)", 5, 3, 0, false));
  for (bool skipRunIn : {true, false}) {
    SCOPED_TRACE(skipRunIn);
    std::vector<uint8_t> viaString = encoded(page, skipRunIn);
    FILE* f = std::fopen((root.dir() + "/page.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(page.saveToFile(f, skipRunIn), 1);
    std::rewind(f);
    std::vector<uint8_t> viaFile;
    for (int ch; (ch = std::fgetc(f)) != EOF;) viaFile.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    EXPECT_EQ(viaFile, viaString);
    EXPECT_EQ(encoded(page, skipRunIn), viaString);
  }
}

// Each printed line starts with X for a written row or a space otherwise, and unwritten characters
// print as 0. debug(false) prints the header and the written rows. debug(true) prints all 24
// lines.
TEST(TeletextPage, DebugDumpsUsedOrAllRows) {
  tTeletextPage page(1, 37);
  ASSERT_TRUE(page.addText("Hi", 3, 1, 7, false));
  const std::string header = "X\t00 00 00 01 00 07 03 00 00 00 00 00 00 \t" + std::string(32, '0') + "\r\n";
  const std::string row3 = "X\t00 00 00 01 02 \t\t\t\t7Hi" + std::string(37, '0') + "\r\n";
  const std::string unused2 = " \t00 00 00 01 01 \t\t\t\t" + std::string(40, '0') + "\r\n";

  testing::internal::CaptureStdout();
  page.debug(false);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), header + row3);

  testing::internal::CaptureStdout();
  page.debug(true);
  std::fflush(stdout);
  std::string all = testing::internal::GetCapturedStdout();
  // Only the first three lines are compared exactly. The rest is checked by counting newlines.
  EXPECT_EQ(all.substr(0, header.size() + unused2.size() + row3.size()), header + unused2 + row3);
  size_t lines = 0;
  for (char ch : all) lines += ch == '\n';
  EXPECT_EQ(lines, 24u);
}

}  // namespace
