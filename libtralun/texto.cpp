// Text helpers: version words, numbers in a base, hexadecimal text.
#include <cstdio>
#include <cstring>

#include "libtralun/tralun_utilidades.h"

namespace {

constexpr unsigned char kBaseMinima = 8;

// Values from 10 up become letters from 'A', e.g. 11 gives 'B'.
unsigned char digito(unsigned long d) {
  return static_cast<unsigned char>(d < 10 ? '0' + d : 'A' + (d - 10));
}

unsigned char nibble(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return 0;
}

}  // namespace

extern "C" {

void hextoasc_tralun(unsigned char* buf, unsigned long valor, unsigned char ancho, unsigned char base,
                     unsigned char relleno) {
  if (base < kBaseMinima) return;
  // Fills exactly ancho bytes from right to left, with no terminator. Once valor reaches 0, the
  // positions left get relleno. Value 255, width 4, base 16 and space fill give "  FF"; value 0
  // gives all fill.
  for (int i = int(ancho) - 1; i >= 0; --i) {
    if (valor != 0) {
      buf[i] = digito(valor % base);
      valor /= base;
    } else {
      buf[i] = relleno;
    }
  }
}

void format_valor_tralun(unsigned char base, unsigned char* buf, unsigned int valor, unsigned char ancho,
                         unsigned char decimales, unsigned char relleno) {
  if (base < kBaseMinima || decimales >= ancho) return;
  hextoasc_tralun(buf, valor, ancho, base, relleno);
  if (decimales == 0) {
    // A value of 0 with space fill would print nothing; its last position becomes '0'.
    if (buf[ancho - 1] == ' ') buf[ancho - 1] = '0';
  } else {
    // The leading punto characters move one place left to open a slot for the point. For 1234,
    // width 6, 2 decimals, base 10 and space fill, "  1234" becomes " 12.34".
    const unsigned int punto = unsigned(ancho) - decimales - 1;
    std::memmove(buf, buf + 1, punto);
    buf[punto] = '.';
    if (punto >= 1 && buf[punto - 1] == ' ') buf[punto - 1] = '0';
  }
  // Writes at index ancho, so buf needs ancho + 1 bytes.
  buf[ancho] = '\0';
}

void format_version_tralun(unsigned char* buf, unsigned int version) {
  char texto[6];
  // Each byte is reduced modulo 100 and printed as two digits, e.g. 0x0102 gives "01.02". The copy
  // takes all 6 bytes, terminator included.
  std::snprintf(texto, sizeof texto, "%02u.%02u", ((version >> 8) & 0xFFu) % 100u, (version & 0xFFu) % 100u);
  std::memcpy(buf, texto, sizeof texto);
}

unsigned char ascii_hex_tralun(unsigned char* texto) {
  const unsigned char alto = nibble(texto[0]);
  // An empty string yields 0 without reading a second byte. Characters that are not hex digits
  // count as 0.
  const unsigned char bajo = texto[0] != '\0' ? nibble(texto[1]) : 0;
  return static_cast<unsigned char>((alto << 4) | bajo);
}

}  // extern "C"
