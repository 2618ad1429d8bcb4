#include "cellwarden/texto_sms.h"

#include <cstdint>

namespace norva {

namespace {

// The ASCII characters of the alphabet's extension table: an escape and the
// character, two septets.
bool extension(uint8_t c) {
  switch (c) {
    case 0x0C: case '^': case '{': case '}': case '\\': case '[': case ']': case '~': case '|':
      return true;
    default:
      return false;
  }
}

// The bytes of the well-formed shortest UTF-8 sequence that begins at `i`,
// or 1 (an ASCII character, or a byte that begins none: an overlong form, a
// surrogate, a cut or stray byte).
size_t secuencia(const std::string& t, size_t i) {
  const auto b = [&](size_t k) { return uint8_t(t[k]); };
  const uint8_t b0 = b(i);
  size_t n = 1;
  uint8_t min1 = 0x80, max1 = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) min1 = 0xA0;
    if (b0 == 0xED) max1 = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) min1 = 0x90;
    if (b0 == 0xF4) max1 = 0x8F;
  }
  if (n == 1 || i + n > t.size()) return 1;
  if (b(i + 1) < min1 || b(i + 1) > max1) return 1;
  for (size_t k = 2; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 1;
  return n;
}

// Bytes of the beginning that fits in `limite` septets; the septets of the
// whole text in `total`.
size_t recorre(const std::string& texto, size_t limite, size_t& total) {
  size_t corte = texto.size();
  total = 0;
  for (size_t i = 0; i < texto.size();) {
    const size_t n = secuencia(texto, i);
    total += n == 1 && extension(uint8_t(texto[i])) ? 2 : n;
    if (total > limite && corte == texto.size()) corte = i;
    i += n;
  }
  return corte;
}

}  // namespace

size_t septetosSms(const std::string& texto) {
  size_t total = 0;
  recorre(texto, kSeptetosSms, total);
  return total;
}

std::string cortaAUnMensaje(const std::string& texto) {
  size_t total = 0;
  return texto.substr(0, recorre(texto, kSeptetosSms, total));
}

}  // namespace norva
