/*
 * Holds a page as 24 uncoded 45-byte packets and encodes them through lookup tables that each page
 * object fills for itself. The constructor fills the Hamming and parity tables, plain and
 * bit-reversed, and writes each row's magazine and row bytes. addText fills character bytes and
 * marks a row as used. encode walks the header and then the used rows, coding address bytes with
 * Hamming 8/4 and character bytes with odd parity, both reversed. saveToString and saveToFile
 * differ only in where the encoded bytes go.
 */
#include "teletext_page.h"

#include <cstring>

#include "teletext_codes.h"

namespace norva {

namespace {
// Packet byte positions.
constexpr int kMagazineByte = 3;
constexpr int kRowByte = 4;
constexpr int kPageUnitsByte = 5;
constexpr int kPageTensByte = 6;
constexpr int kHeaderTextByte = 13;  // first character byte of the header
constexpr int kRowTextByte = 5;      // first character byte of rows 2..24
// skipRunIn drops packet bytes 0..2, so each packet is sent as 42 bytes instead of 45.
constexpr int kRunInBytes = 3;
constexpr uint8_t kDoubleHeight = 0x0D;
constexpr uint8_t kSpace = 0x20;
}  // namespace

tTeletextPage::tTeletextPage(uint8_t magazineNumber, uint8_t pageNumber)
    : magazine(magazineNumber), page(pageNumber) {
  // 16 entries cover every nibble; hamming84encode masks its argument with 0x0F before the lookup.
  for (int n = 0; n < 16; ++n) {
    hammingTable[n] = teletext::hamming84(static_cast<uint8_t>(n));
    hammingTableReversed[n] = teletext::reverseBits(hammingTable[n]);
  }
  for (int c = 0; c < 128; ++c) {
    parityTable[c] = teletext::oddParity(static_cast<uint8_t>(c));
    parityTableReversed[c] = teletext::reverseBits(parityTable[c]);
  }
  for (int i = 0; i < kRows; ++i) {
    rows[i].used = 0;
    std::memset(rows[i].packet, 0, sizeof rows[i].packet);
    // The row byte is i, 0 for the header, but it is sent Hamming coded, so only i & 0x0F
    // survives: row index 16 goes out as 0.
    rows[i].packet[kMagazineByte] = magazine & 7;
    rows[i].packet[kRowByte] = static_cast<uint8_t>(i);
  }
  // The header is always sent, even when no text was added to it.
  rows[0].used = 1;
  // Page 37 gives units 7 and tens 3; for a page of 100 or more the tens byte is 10 or more and
  // only its low nibble is coded.
  rows[0].packet[kPageUnitsByte] = page % 10;
  rows[0].packet[kPageTensByte] = page / 10;
}

tTeletextPage::~tTeletextPage() = default;

uint8_t tTeletextPage::hamming84encode(uint8_t value, bool reversed) const {
  return reversed ? hammingTableReversed[value & 0x0F] : hammingTable[value & 0x0F];
}

uint8_t tTeletextPage::oddparityencode(uint8_t character, bool reversed) const {
  return reversed ? parityTableReversed[character & 0x7F] : parityTable[character & 0x7F];
}

bool tTeletextPage::addText(const char* text, int row, int col, int colour, bool doubleHeight) {
  // Rows are 1-based here and stored 0-based in rows[row - 1]; with double height the row may be
  // at most 22.
  if (text == nullptr || row < 1 || row > kRows || (doubleHeight && row > kRows - 2)) return false;
  if (col < 1 || col > kPacketBytes) return false;
  // Worked positions: row 3, col 1 gives s = 7, so the colour lands in packet[5] and the text
  // starts at packet[6]. With double height s = 8: 0x0D in packet[5], the colour in 6, the text
  // from 7. Row 1, col 1 gives s = 15: the colour in 13, the text from 14.
  const int base = row == 1 ? kHeaderTextByte : kRowTextByte;
  // s - 1 is the first text byte; the attributes sit just before it.
  const int s = col + base + 1 + (doubleHeight ? 1 : 0);
  if (s > kPacketBytes) return false;
  size_t n = std::strlen(text);
  // The cut keeps packet[44] untouched. For example, s = 7 and a 50-character text give n = 38,
  // which fills bytes 6..43.
  if (static_cast<size_t>(s) + n > static_cast<size_t>(kPacketBytes)) n = kPacketBytes - s;

  tRow& r = rows[row - 1];
  r.packet[s - 2] = static_cast<uint8_t>(colour);
  if (doubleHeight) r.packet[s - 3] = kDoubleHeight;
  r.used = 1;
  // No terminator is copied, so bytes after the new text keep whatever an earlier addText left
  // there.
  std::memcpy(&r.packet[s - 1], text, n);
  return true;
}

int tTeletextPage::encode(uint8_t* out, bool skipRunIn) const {
  const int first = skipRunIn ? kRunInBytes : 0;
  int count = 0;
  const tRow& header = rows[0];
  // With the run-in kept, bytes 0..2 are Hamming coded like the address bytes.
  for (int b = first; b < kHeaderTextByte; ++b) out[count++] = hamming84encode(header.packet[b], true);
  for (int b = kHeaderTextByte; b < kPacketBytes; ++b)
    out[count++] = oddparityencode(header.packet[b], true);
  for (int i = 1; i < kRows; ++i) {
    const tRow& r = rows[i];
    // Rows never written by addText are skipped, so the output length depends on how many rows are
    // used.
    if (r.used == 0) continue;
    for (int b = first; b < kRowTextByte; ++b) out[count++] = hamming84encode(r.packet[b], true);
    for (int b = kRowTextByte; b < kPacketBytes; ++b) {
      // Only rows 2..24 send a zero byte as a space; the header's zero bytes are parity coded as
      // they are.
      uint8_t c = r.packet[b] == 0 ? kSpace : r.packet[b];
      out[count++] = oddparityencode(c, true);
    }
  }
  // The count is one packet per sent row. For example, the header plus two used rows with
  // skipRunIn give 3 × 42 = 126.
  return count;
}

int tTeletextPage::saveToString(char* buffer, bool skipRunIn) const {
  int count = encode(reinterpret_cast<uint8_t*>(buffer), skipRunIn);
  // The terminator goes at buffer[count], so buffer needs count + 1 bytes.
  buffer[count] = '\0';
  return count;
}

int tTeletextPage::saveToFile(FILE* stream, bool skipRunIn) const {
  // 24 × 45 = 1080 bytes hold the largest possible encoding.
  uint8_t out[kRows * kPacketBytes];
  int count = encode(out, skipRunIn);
  if (stream != nullptr) std::fwrite(out, 1, static_cast<size_t>(count), stream);
  // Returns 1 even when the stream is null or fwrite writes fewer bytes.
  return 1;
}

}  // namespace norva
