// One teletext page of 24 rows and its encoding for the receiver modules.
//
// A page is built from short text runs (addText) and encoded into packets
// (saveToString, saveToFile). Each packet is 42 bytes (45 with the three
// run-in bytes): the address bytes Hamming 8/4 coded, the character bytes
// with odd parity, every byte sent with its bit order reversed.
//
//   header (row 1):   magazine, 0, page units, page tens, six zeros
//                     (Hamming 8/4), then 32 characters (odd parity; a
//                     zero byte is sent as a coded zero);
//   rows 2..24:       magazine, row index & 0x0F (Hamming 8/4), then 40
//                     characters (odd parity; a zero byte is sent as a
//                     space). Only rows that were written are sent.
//
// Encoding does not change the page; the caller's buffer needs room for the
// encoded page plus one terminating zero (24 x 45 + 1 bytes at most).
#pragma once
#include <cstdint>
#include <cstdio>

#define VTXPAGE_API __attribute__((visibility("default")))

namespace norva {

class VTXPAGE_API tTeletextPage {
 public:
  static constexpr int kRows = 24;
  static constexpr int kPacketBytes = 45;

  // An empty page: only the header row, carrying the page number's units and
  // tens, is in use.
  tTeletextPage(uint8_t magazine, uint8_t page);
  ~tTeletextPage();

  // Hamming 8/4 code of value & 0x0F, bit order reversed when asked.
  uint8_t hamming84encode(uint8_t value, bool reversed) const;
  // Character & 0x7F with odd parity in bit 7, bit order reversed when asked.
  uint8_t oddparityencode(uint8_t character, bool reversed) const;

  // Writes `text` into row `row` (1 = header, 24 = last) with its first
  // display column `col` (1-based): the colour code in column col and the
  // text after it; with `doubleHeight` the double-height code (0x0D) in col,
  // the colour in col + 1 and the text after it. A text longer than the rest
  // of the row is cut so that the row's last column stays blank. Returns
  // false, changing nothing, for a null text, a row outside 1..24 (1..22 with
  // double height), a column below 1 or a run that would start past the row.
  bool addText(const char* text, int row, int col, int colour, bool doubleHeight);

  // Prints the page's packets to standard output: the used rows, or all rows
  // when `all` is true.
  void debug(bool all) const;

  // Writes the encoded page to `stream`; returns 1.
  int saveToFile(FILE* stream, bool skipRunIn) const;
  // Writes the encoded page to `buffer` followed by a zero byte; returns the
  // number of encoded bytes.
  int saveToString(char* buffer, bool skipRunIn) const;

 private:
  struct tRow {
    uint8_t used;                  // 1: the row is sent
    uint8_t packet[kPacketBytes];  // uncoded packet, bytes 0..2 the run-in
  };

  int encode(uint8_t* out, bool skipRunIn) const;

  uint8_t hammingTable[16];
  uint8_t parityTable[128];
  uint8_t hammingTableReversed[16];
  uint8_t parityTableReversed[128];
  uint8_t magazine;
  uint8_t page;
  tRow rows[kRows];
};

}  // namespace norva
