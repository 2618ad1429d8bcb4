#include "tralun/si/tabla_si.h"

#include <array>

namespace norva_modules {

namespace {

constexpr uint32_t kPolinomio = 0x04C11DB7;

// One register step per byte value, bit 7 first.
std::array<uint32_t, 256> tablaCrc() {
  std::array<uint32_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b << 24;
    for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolinomio : r << 1;
    t[b] = r;
  }
  return t;
}

}  // namespace

uint32_t ttablaSI::calculaCrc32(uint32_t crc, const unsigned char* datos, int32_t n) {
  static const std::array<uint32_t, 256> tabla = tablaCrc();
  for (int32_t i = 0; i < n; ++i) crc = (crc << 8) ^ tabla[((crc >> 24) ^ datos[i]) & 0xFF];
  return crc;
}

uint32_t ttablaSI::binarioABCD(uint32_t valor) const {
  uint32_t bcd = 0;
  for (unsigned int digito = 0; valor != 0; ++digito, valor /= 10)
    if (digito < 8) bcd |= (valor % 10) << (4 * digito);
  return bcd;
}

unsigned int ttablaSI::tipoRed(unsigned int subModelo) const {
  switch (subModelo) {
    case 4: case 8: case 9: case 10: case 11: case 12: case 13:
      return kRedCable;
    case 14: case 15: case 16: case 18: case 19:
      return kRedTerrestre;
    default:
      return kRedNinguna;
  }
}

}  // namespace norva_modules
