/*
 * Walks a run of NIT sections using only each section's 12-bit length and the count taken from the
 * first section's last_section_number. It relabels the sections in place with fresh CRCs, and the
 * rewrite touches nothing unless every announced section fits n.
 */
#include "tralun/si/secciones_nit.h"

#include "tralun/si/nit.h"
#include "tralun/si/tabla_si.h"

namespace norva_modules {

namespace {

constexpr size_t kCabecera = 8;   // up to last_section_number
constexpr size_t kMinimo = 9;     // five header bytes after the length, CRC

size_t longitudSeccion(const uint8_t* p) { return size_t(p[1] & 0x0F) << 8 | p[2]; }

}  // namespace

size_t longitudRunNIT(const uint8_t* datos, size_t n) {
  if (datos == nullptr || n < kCabecera) return 0;
  // last_section_number 2 announces three sections.
  const size_t cuenta = size_t(datos[7]) + 1;
  size_t i = 0;
  for (size_t k = 0; k < cuenta; ++k) {
    if (n - i < 3) return 0;
    const size_t sl = longitudSeccion(datos + i);
    if (sl < kMinimo || n - i - 3 < sl) return 0;
    i += sl + 3;
  }
  return i;
}

bool reescribeComoNITOtra(uint8_t* datos, size_t n) {
  const size_t total = longitudRunNIT(datos, n);
  if (total == 0) return false;
  for (size_t i = 0; i < total;) {
    const size_t sl = longitudSeccion(datos + i);
    datos[i] = kTablaNITOtra;
    // sl - 1 = sl + 3 - 4 bytes, from table_id up to the CRC, which is stored most significant
    // byte first.
    const uint32_t crc = ttablaSI::calculaCrc32(0xFFFFFFFF, datos + i, int32_t(sl - 1));
    i += sl + 3;
    for (int k = 0; k < 4; ++k) datos[i - 4 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
  }
  return true;
}

uint8_t versionRunNIT(const uint8_t* datos, size_t n) {
  return datos != nullptr && n >= 6 ? uint8_t((datos[5] >> 1) & 0x1F) : 0;
}

}  // namespace norva_modules
