#include "cellwarden/texto_sms.h"

#include <cstdint>

namespace norva {

namespace {

// The characters of the basic alphabet outside ASCII, and the ASCII ones
// it lacks.
constexpr char32_t kBasicasNoAscii[] = {
    0x00A3, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x00D8, 0x00F8, 0x00C5, 0x00E5, 0x0394,
    0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398, 0x039E, 0x00C6, 0x00E6, 0x00DF, 0x00C9,
    0x00A4, 0x00A1, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0};
constexpr char32_t kExtension[] = {0x000C, '^', '{', '}', '\\', '[', '~', ']', '|', 0x20AC};

template <size_t N>
bool en(const char32_t (&tabla)[N], char32_t c) {
  for (char32_t t : tabla)
    if (t == c) return true;
  return false;
}

// The septets of one character of `bytes` UTF-8 bytes.
size_t septetos(char32_t c, size_t bytes) {
  if (en(kExtension, c)) return 2;
  if (c < 0x80) return 1;  // in the alphabet or not, one byte
  return en(kBasicasNoAscii, c) ? 1 : bytes;
}

// The character at `i`: its code and its length in bytes; a byte that does
// not begin a whole UTF-8 sequence is one character of its own.
size_t caracter(const std::string& t, size_t i, char32_t& c) {
  const auto b = [&](size_t k) { return uint8_t(t[k]); };
  const uint8_t b0 = b(i);
  size_t n = 1;
  char32_t cp = b0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  }
  if (n == 1 || i + n > t.size()) {
    c = b0;
    return 1;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      c = b0;
      return 1;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  c = cp;
  return n;
}

// Bytes of the beginning that fits in `limite` septets; the septets of the
// whole text in `total`.
size_t recorre(const std::string& texto, size_t limite, size_t& total) {
  size_t corte = texto.size();
  total = 0;
  for (size_t i = 0; i < texto.size();) {
    char32_t c = 0;
    const size_t n = caracter(texto, i, c);
    total += septetos(c, n);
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
