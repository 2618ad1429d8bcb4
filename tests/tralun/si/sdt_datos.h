// Module SDT answers and editable-element blocks for the SI tests, built
// from the wire format alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "si_checker.h"

namespace sitest {

using Bytes = std::vector<uint8_t>;

struct Desc {
  uint8_t tag;
  Bytes data;
};
// A service descriptor (0x48) with no provider.
inline Desc servicio48(uint8_t tipo, const std::string& nombre) {
  Bytes d{tipo, 0, uint8_t(nombre.size())};
  d.insert(d.end(), nombre.begin(), nombre.end());
  return {0x48, d};
}

struct Serv {
  uint16_t id;
  std::vector<Desc> descs;
  uint8_t running = 4;
  uint8_t freeCa = 0;
  uint8_t eit = 0x3;  // schedule and present/following
};

// One SDT section with a valid CRC.
inline Bytes seccion(uint16_t tsid, uint16_t onid, const std::vector<Serv>& servicios, uint8_t numero = 0,
                     uint8_t ultima = 0, uint8_t version = 3) {
  Bytes loop;
  for (const Serv& s : servicios) {
    Bytes d;
    for (const Desc& x : s.descs) {
      d.push_back(x.tag);
      d.push_back(uint8_t(x.data.size()));
      d.insert(d.end(), x.data.begin(), x.data.end());
    }
    loop.insert(loop.end(), {uint8_t(s.id >> 8), uint8_t(s.id), uint8_t(0xFC | s.eit),
                             uint8_t(s.running << 5 | s.freeCa << 4 | ((d.size() >> 8) & 0x0F)), uint8_t(d.size())});
    loop.insert(loop.end(), d.begin(), d.end());
  }
  const size_t len = loop.size() + 12;
  Bytes b{0x42, uint8_t(0xF0 | ((len >> 8) & 0x0F)), uint8_t(len), uint8_t(tsid >> 8), uint8_t(tsid),
          uint8_t(0xC1 | (version & 0x1F) << 1), numero, ultima, uint8_t(onid >> 8), uint8_t(onid), 0xFF};
  b.insert(b.end(), loop.begin(), loop.end());
  const uint32_t crc = sichecker::mpegCrc32(b.data(), b.size());
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(crc >> s));
  return b;
}

// The module's answer: first and last section numbers, then the sections.
inline Bytes respuesta(const std::vector<Bytes>& secciones, int primera = -1, int ultima = -1) {
  Bytes r{uint8_t(primera < 0 ? 0 : primera), 0, uint8_t(ultima < 0 ? secciones.size() - 1 : size_t(ultima))};
  for (const Bytes& s : secciones) r.insert(r.end(), s.begin(), s.end());
  return r;
}

// An editable-element block listing `valores` under `tipo`, per element.
inline Bytes elementos(const std::vector<std::pair<uint8_t, std::vector<uint16_t>>>& listas) {
  Bytes b{0x01, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& [tipo, valores] : listas) {
    b.push_back(tipo);
    b.push_back(uint8_t(valores.size() * 2));
    for (uint16_t v : valores) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  b.insert(b.end(), {0, 0, 0, 0});
  const size_t L = b.size() - 4;
  b[1] = uint8_t(L >> 16);
  b[2] = uint8_t(L >> 8);
  b[3] = uint8_t(L);
  return b;
}

}  // namespace sitest
