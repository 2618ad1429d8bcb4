#include "tralun/si/tabla_si.h"

#include <array>
#include <cstddef>

namespace norva_modules {

namespace {

constexpr uint32_t kPolinomio = 0x04C11DB7;

// Four tables: the first the register step per byte value, bit 7 first;
// table k the step of a byte followed by k zero bytes, so that four bytes are
// taken in one step.
using tTablasCrc = std::array<std::array<uint32_t, 256>, 4>;
tTablasCrc tablasCrc() {
  tTablasCrc t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b << 24;
    for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolinomio : r << 1;
    t[0][b] = r;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

}  // namespace

uint32_t ttablaSI::calculaCrc32(uint32_t crc, const unsigned char* datos, int32_t n) {
  static const tTablasCrc t = tablasCrc();
  int32_t i = 0;
  for (; n - i >= 4; i += 4) {
    crc ^= uint32_t(datos[i]) << 24 | uint32_t(datos[i + 1]) << 16 | uint32_t(datos[i + 2]) << 8 | datos[i + 3];
    crc = t[3][crc >> 24] ^ t[2][(crc >> 16) & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[0][crc & 0xFF];
  }
  for (; i < n; ++i) crc = (crc << 8) ^ t[0][((crc >> 24) ^ datos[i]) & 0xFF];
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
