// Answer records for the decoder tests: a 268-byte message record holding a
// frame with the given data bytes (frame byte 6 onwards).
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace prueba {

struct Registro {
  std::array<unsigned char, 268> bytes{};

  // A frame whose data are `datos`, the rest of the record filled with `relleno`
  // (as a record reused after a longer answer would be).
  static Registro conDatos(const std::vector<uint8_t>& datos, uint8_t relleno = 0) {
    Registro r;
    r.bytes.fill(relleno);
    r.bytes[0] = 0xA5;
    r.bytes[1] = 0x00;
    r.bytes[2] = r.bytes[3] = r.bytes[4] = 0;
    r.bytes[5] = uint8_t(datos.size());
    for (size_t i = 0; i < datos.size(); ++i) r.bytes[6 + i] = datos[i];
    return r;
  }
  // A frame of `n` data bytes, all 0, then the given frame bytes set.
  static Registro conBytes(unsigned n, std::initializer_list<std::pair<unsigned, uint8_t>> fijos,
                           uint8_t relleno = 0) {
    Registro r = conDatos(std::vector<uint8_t>(n, 0), relleno);
    for (auto [i, v] : fijos) r.bytes[i] = v;
    return r;
  }
  const unsigned char* data() const { return bytes.data(); }
};

}  // namespace prueba
