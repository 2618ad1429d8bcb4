// Base of the SI table classes (NIT and SDT): the section checksum, the
// packed-BCD form of frequencies and symbol rates, and the kind of network
// that a module's sub-model feeds. The section layouts belong to each table.
#pragma once
#include <cstdint>

namespace norva_modules {

// Kind of network fed by a module.
enum : unsigned int { kRedNinguna = 0, kRedCable = 1, kRedTerrestre = 2 };

class ttablaSI {
 public:
  ttablaSI() = default;
  virtual ~ttablaSI() = default;

  // CRC-32 of MPEG-2 systems (polynomial 0x04C11DB7, no reflection, no final
  // XOR) of `n` bytes, starting from register `crc`. Callers start from
  // 0xFFFFFFFF and store the result most significant byte first right behind
  // the bytes it covers; a block followed by its own CRC then gives 0.
  // A count of 0 or below returns `crc` unchanged.
  static uint32_t calculaCrc32(uint32_t crc, const unsigned char* datos, int32_t n);

  // Packed BCD of `valor`, one decimal digit per nibble from the least
  // significant; only the eight lowest digits fit (6875 -> 0x00006875).
  uint32_t binarioABCD(uint32_t valor) const;

  // Network kind of a module's sub-model code: cable for 4, 8-13,
  // terrestrial for 14-16, 18, 19, none otherwise.
  unsigned int tipoRed(unsigned int subModelo) const;
};

}  // namespace norva_modules
