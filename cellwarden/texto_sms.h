// What one text-mode message holds: 160 characters of the GSM 7-bit default
// alphabet, the modem's coding scheme 0. The texts are UTF-8 (or single
// bytes that do not form a UTF-8 sequence, counted one each).
#pragma once
#include <cstddef>
#include <string>

namespace norva {

constexpr size_t kSeptetosSms = 160;

// The septets a text takes: a character of the basic alphabet 1, one of
// its extension table ( ^ { } \ [ ] ~ | € and form feed) 2, and any other
// character as many as its UTF-8 bytes (the modem gets those bytes and
// puts at most one character in the message for each).
size_t septetosSms(const std::string& texto);

// The longest beginning of `texto` that fits in one message (`texto` itself
// when it fits), never cut inside a UTF-8 sequence.
std::string cortaAUnMensaje(const std::string& texto);

}  // namespace norva
