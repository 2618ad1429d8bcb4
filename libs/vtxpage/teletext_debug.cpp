// Dump of a page's uncoded packets on standard output.
#include <cstdio>

#include "teletext_page.h"

namespace norva {

namespace {
// Character bytes: control codes as one hexadecimal digit, the rest as
// themselves.
void printCharacters(const uint8_t* bytes, int from, int to) {
  for (int b = from; b < to; ++b) {
    if (bytes[b] <= 0x0F) std::printf("%X", bytes[b]);
    else std::putchar(bytes[b]);
  }
}

void printHex(const uint8_t* bytes, int from, int to) {
  for (int b = from; b < to; ++b) std::printf("%02X ", bytes[b]);
}
}  // namespace

void tTeletextPage::debug(bool all) const {
  const uint8_t* header = rows[0].packet;
  std::printf("X\t");
  printHex(header, 0, 13);
  std::printf("\t");
  printCharacters(header, 13, kPacketBytes);
  std::printf("\r\n");
  for (int i = 1; i < kRows; ++i) {
    const tRow& r = rows[i];
    if (r.used != 0) std::printf("X\t");
    else if (all) std::printf(" \t");
    else continue;
    printHex(r.packet, 0, 5);
    std::printf("\t\t\t\t");
    printCharacters(r.packet, 5, kPacketBytes);
    std::printf("\r\n");
  }
}

}  // namespace norva
