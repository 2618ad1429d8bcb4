// Transport-stream records, service lists and pattern NIT sections for the
// NIT tests, built from the wire format alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "si_checker.h"
#include "tralun/si/buffer_nit.h"
#include "tralun/si/nit.h"

namespace sitest {

using Bytes = std::vector<uint8_t>;

// `n` services from `primerSid`, each with LCN = its number + `primerLcn`.
inline norva_modules::tMapaCanales canales(int n, int primerSid = 1, int primerLcn = 1) {
  norva_modules::tMapaCanales m;
  for (int i = 0; i < n; ++i) {
    auto& c = m[primerSid + i];
    c.SID = primerSid + i;
    c.LCN = primerLcn + i;
  }
  return m;
}

// A cable record (sub-model 4) with the services of `servicios` (kept by the
// caller while the NIT is built).
inline norva_modules::registroTS cable(uint32_t tsid, uint32_t khz,
                                       const norva_modules::tMapaCanales* servicios = nullptr) {
  norva_modules::registroTS r;
  r.subModelo = 4;
  r.frecuencia = khz;
  r.symbolRate = 6875;
  r.modulacion = 3;  // 64-QAM
  r.tsid = tsid;
  r.onid = 0x22D4;
  r.servicios = servicios;
  return r;
}

inline norva_modules::registroTS terrestre(uint32_t tsid, uint32_t khz, uint32_t palabra) {
  norva_modules::registroTS r;
  r.subModelo = 14;
  r.frecuencia = khz;
  r.tsid = tsid;
  r.onid = 0x22D4;
  r.parametrosDVBT = palabra;
  return r;
}

// A module's service list (service_id, type 1) of `n` services from `primero`.
inline void listaServicios(norva_modules::tAlmacenSI& a, int dir, int primero, int n) {
  auto* b = new unsigned char[size_t(3 * n)];
  for (int i = 0; i < n; ++i) {
    b[3 * i] = uint8_t((primero + i) >> 8);
    b[3 * i + 1] = uint8_t(primero + i);
    b[3 * i + 2] = 1;
  }
  a[dir].asigna(b, 3 * n);
}

struct PDesc {
  uint8_t tag;
  Bytes data;
};
struct PTs {
  uint16_t tsid;
  uint16_t onid;
  std::vector<PDesc> descs;
};

inline void ponDescs(Bytes& v, const std::vector<PDesc>& ds) {
  size_t n = 0;
  for (const auto& d : ds) n += 2 + d.data.size();
  v.push_back(uint8_t(0xF0 | (n >> 8)));
  v.push_back(uint8_t(n));
  for (const auto& d : ds) {
    v.push_back(d.tag);
    v.push_back(uint8_t(d.data.size()));
    v.insert(v.end(), d.data.begin(), d.data.end());
  }
}

// One NIT section with a valid CRC.
inline Bytes seccionNIT(uint16_t nid, const std::vector<PDesc>& red, const std::vector<PTs>& ts, uint8_t numero = 0,
                        uint8_t ultima = 0, uint8_t tabla = 0x40, uint8_t version = 4) {
  Bytes cuerpo;
  ponDescs(cuerpo, red);
  Bytes bucle;
  for (const PTs& t : ts) {
    bucle.push_back(uint8_t(t.tsid >> 8));
    bucle.push_back(uint8_t(t.tsid));
    bucle.push_back(uint8_t(t.onid >> 8));
    bucle.push_back(uint8_t(t.onid));
    ponDescs(bucle, t.descs);
  }
  cuerpo.push_back(uint8_t(0xF0 | (bucle.size() >> 8)));
  cuerpo.push_back(uint8_t(bucle.size()));
  cuerpo.insert(cuerpo.end(), bucle.begin(), bucle.end());
  const size_t sl = 5 + cuerpo.size() + 4;
  Bytes s{tabla, uint8_t(0xF0 | (sl >> 8)), uint8_t(sl), uint8_t(nid >> 8), uint8_t(nid),
          uint8_t(0xC1 | (version & 0x1F) << 1), numero, ultima};
  s.reserve(s.size() + cuerpo.size() + 4);
  s.insert(s.end(), cuerpo.begin(), cuerpo.end());
  const uint32_t crc = sichecker::mpegCrc32(s.data(), s.size());
  for (int d = 24; d >= 0; d -= 8) s.push_back(uint8_t(crc >> d));
  return s;
}

}  // namespace sitest
