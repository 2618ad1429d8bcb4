// Event and permit list texts built from their fields, for the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ppvtest {

// Each byte becomes two uppercase hex digits, so {0x0B, 0xA0} gives "0BA0"; par also holds the
// zero that snprintf adds.
inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string t;
  char par[3];
  for (uint8_t b : bytes) {
    std::snprintf(par, sizeof par, "%02X", b);
    t += par;
  }
  return t;
}

// The packed date-time of a UTC date.
inline std::vector<uint8_t> fecha(int anyo, int mes, int dia, int hora, int minuto) {
  // Year from 2000 goes in bits 31-23, month in 22-19, day in 18-12, hour in 11-7 and minute in
  // 6-0, stored high byte first. Fields are not masked, so each must fit its width; 2022-09-09
  // 17:15 gives 0B 48 98 8F.
  const uint32_t w = (uint32_t(anyo - 2000) << 23) | (uint32_t(mes) << 19) | (uint32_t(dia) << 12) |
                     (uint32_t(hora) << 7) | uint32_t(minuto);
  return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

struct Servicio { uint8_t b[6]; };
struct Horario { uint8_t servicio, evento; std::vector<uint8_t> inicio, fin; };
struct Evento { uint8_t op[2], ses[2]; std::string nombre; };

// The layout is version, service count, six bytes per service, schedule count, then per schedule
// two index bytes and the four-byte start and end, then event count, then per event four code
// bytes and a name ended by a zero. Each count is cut to one byte.
inline std::vector<uint8_t> lista(uint8_t version, const std::vector<Servicio>& s, const std::vector<Horario>& h,
                                  const std::vector<Evento>& e) {
  std::vector<uint8_t> b{version, uint8_t(s.size())};
  for (const auto& x : s) b.insert(b.end(), x.b, x.b + 6);
  b.push_back(uint8_t(h.size()));
  for (const auto& x : h) {
    b.push_back(x.servicio);
    b.push_back(x.evento);
    b.insert(b.end(), x.inicio.begin(), x.inicio.end());
    b.insert(b.end(), x.fin.begin(), x.fin.end());
  }
  b.push_back(uint8_t(e.size()));
  for (const auto& x : e) {
    b.insert(b.end(), {x.op[0], x.op[1], x.ses[0], x.ses[1]});
    b.insert(b.end(), x.nombre.begin(), x.nombre.end());
    b.push_back(0);
  }
  return b;
}

// A two-byte count with high byte 0 comes first, then each key's bytes followed by an extra 0x01;
// four-byte keys make the five-byte permits the parser reads.
inline std::vector<uint8_t> permisos(const std::vector<std::vector<uint8_t>>& claves) {
  std::vector<uint8_t> b{0, uint8_t(claves.size())};
  for (const auto& k : claves) {
    b.insert(b.end(), k.begin(), k.end());
    b.push_back(0x01);
  }
  return b;
}

}  // namespace ppvtest
