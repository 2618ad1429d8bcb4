/*
 * Builds a detector-line frame: 0xA5, then the sequence in the high nibble and the type in the low
 * nibble, address FF FF FF, a length byte, the data, and a checksum that makes every byte after
 * the first sum to zero modulo 256. Each 0xA5 after the header byte is doubled.
 */
#include "rfdetector/wire.h"

namespace rfdetector {

std::vector<uint8_t> wireFrame(uint8_t type, const std::vector<uint8_t>& data, uint8_t seq) {
  std::vector<uint8_t> plain{0xA5, uint8_t((seq & 7) << 4 | (type & 0x0F)), 0xFF, 0xFF, 0xFF, uint8_t(data.size())};
  plain.insert(plain.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (size_t i = 1; i < plain.size(); ++i) sum += plain[i];
  plain.push_back(uint8_t(0x100 - (sum & 0xFF)));
  std::vector<uint8_t> wire(plain.begin(), plain.begin() + 2);
  for (size_t i = 2; i < plain.size(); ++i) {
    wire.push_back(plain[i]);
    if (plain[i] == 0xA5) wire.push_back(0xA5);
  }
  return wire;
}

}  // namespace rfdetector
