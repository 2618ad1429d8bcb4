// What one text-mode message holds: 160 characters of the GSM 7-bit default
// alphabet, the modem's coding scheme 0. No character set is chosen on the
// modem and the texts are written to it byte for byte, so a modem may take
// each byte as a character of its own: the count below is an upper bound of
// what the message gets, whatever the modem does with the bytes.
#pragma once
#include <cstddef>
#include <string>

namespace norva {

constexpr size_t kSeptetosSms = 160;

// The septets a text may take: every byte at or above 0x80 one (an "é" two,
// a "€" three), an ASCII character of the extension table ( ^ { } \ [ ] ~ |
// and form feed) two, any other ASCII character one.
size_t septetosSms(const std::string& texto);

// The longest beginning of `texto` that fits in one message (`texto` itself
// when it fits), never cut inside a well-formed shortest UTF-8 sequence;
// other bytes at or above 0x80 (an overlong form, a stray byte) stand alone.
std::string cortaAUnMensaje(const std::string& texto);

}  // namespace norva
