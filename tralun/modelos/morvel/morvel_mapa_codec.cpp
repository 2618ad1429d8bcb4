/*
 * Encodes and parses the byte frames of a transmodulator's channel map, blocked PIDs, headend
 * control, item lists, SI summary and parameter commands, with no bus access of its own. Every
 * 16-bit field is big-endian: pon16 writes it and u16 reads it. Parsers walk the received buffer
 * entry by entry and stop where it runs out. Both map readers pass each entry through anyade,
 * which counts entries and repeated output SIDs. Builders return a new vector that starts with the
 * command code, except the type-20 block, which starts with its two-byte header.
 */
#include "tralun/modelos/morvel/morvel_mapa_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sys/integer.h"

namespace norva_modules {
namespace morvel {

namespace {

const char* const kSeparador = "0x00";

uint16_t u16(const uint8_t* d) { return uint16_t(d[0] << 8 | d[1]); }
// Appends the low 16 bits of x, high byte first, so any higher bits are dropped: 0x12345 goes out
// as 23 45.
void pon16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
// Always writes exactly three bytes so entries keep a fixed size. A language shorter than three
// characters, the empty one included, is sent as "all", and a longer one is cut to its first three
// characters.
void ponAudio(std::vector<uint8_t>& v, const std::string& audio) {
  const std::string a = audio.size() < 3 ? std::string("all") : audio.substr(0, 3);
  v.insert(v.end(), a.begin(), a.end());
}
// Copies three raw bytes and terminates them, so Audio needs room for four characters.
void audioDe(tCanalMapeado& c, const uint8_t* d) {
  std::memcpy(c.Audio, d, 3);
  c.Audio[3] = '\0';
}
void audioTodos(tCanalMapeado& c) { std::strcpy(c.Audio, "all"); }

// Adds an entry; a repeated output SID replaces the earlier one.
void anyade(MapaLeido& m, const tCanalMapeado& c) {
  // entradas counts every call and duplicados counts each SID already present, so entradas minus
  // duplicados is the size of the map.
  ++m.entradas;
  if (m.mapa.count(c.SID)) ++m.duplicados;
  m.mapa[c.SID] = c;
}

}  // namespace

// The length is the command byte plus 15 entries: 1 + 15 x 7 = 106 without the language, and 1 +
// 15 x 10 = 151 with it.
unsigned longitudMapaAntiguo(uint32_t fw) { return fw < kFwMapaAudio ? 106 : 151; }

MapaLeido leeMapaAntiguo(const uint8_t* datos, size_t n, uint32_t fw) {
  MapaLeido m;
  const bool conAudio = fw >= kFwMapaAudio;
  const size_t tam = conAudio ? 10 : 7;
  // Starts at 1 to skip the echoed command byte and reads only whole entries. With 10-byte entries
  // and n = 151, the last entry starts at 141, giving 15 entries; a trailing partial entry is
  // ignored.
  for (size_t i = 1; i + tam <= n; i += tam) {
    const uint8_t* e = datos + i;
    tCanalMapeado c;
    // Entry layout is LCN, output SID and input SID, then three language bytes (10-byte form only)
    // and the status byte.
    c.LCN = u16(e);
    c.SID = u16(e + 2);
    c.fk_identificadorOSID = u16(e + 4);
    if (conAudio) {
      // An input SID of 0 gets "all" whatever the language bytes hold.
      if (c.fk_identificadorOSID == 0)
        audioTodos(c);
      else
        audioDe(c, e + 6);
      c.Status = e[9];
    } else {
      audioTodos(c);
      c.Status = e[6];
    }
    // Neither old form carries a PMT PID, so every entry gets kPmtPorDefecto.
    c.PMT = kPmtPorDefecto;
    anyade(m, c);
  }
  return m;
}

MapaLeido leeMapaBloque(const uint8_t* cabecera, const uint8_t* datos, size_t n) {
  MapaLeido m;
  m.anunciados = cabecera != nullptr ? cabecera[1] : 0;
  size_t i = 0;
  // An entry is read only while more than 13 bytes remain.
  while (n - i > 13) {
    // The fixed 14-byte part is LCN, output SID, input SID, three language bytes, status, PMT PID
    // and the count of blocked PIDs that follow it.
    const uint8_t* e = datos + i;
    tCanalMapeado c;
    c.LCN = u16(e);
    c.SID = u16(e + 2);
    c.fk_identificadorOSID = u16(e + 4);
    if (c.fk_identificadorOSID == 0)
      audioTodos(c);
    else
      audioDe(c, e + 6);
    c.Status = e[9];
    c.PMT = u16(e + 10);
    const size_t cuenta = u16(e + 12);
    i += 14;
    // Reads at most the announced PIDs and stops early when fewer than two bytes remain; the entry
    // is still added with the PIDs that fit. i never passes n, so n - i cannot wrap.
    for (size_t k = 0; k < cuenta && n - i >= 2; ++k, i += 2) c.BlockedPIDs.insert(u16(datos + i));
    anyade(m, c);
  }
  return m;
}

CambiosMapa comparaMapas(const tMapaCanales& a, const tMapaCanales& b) {
  CambiosMapa r;
  if (a.size() != b.size()) {
    r.nit = r.otros = true;
    return r;
  }
  // Pairs entries by position in iteration order, which works only because the sizes were checked
  // equal first.
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->second.LCN != y->second.LCN || x->second.SID != y->second.SID) r.nit = true;
    if (x->second.fk_identificadorOSID != y->second.fk_identificadorOSID) r.otros = true;
  }
  return r;
}

std::vector<uint8_t> datosMapaAntiguo(const std::vector<ServicioSalida>& filas, uint32_t fw) {
  const size_t n = longitudMapaAntiguo(fw);
  const bool conAudio = fw >= kFwMapaAudio;
  std::vector<uint8_t> d{kCmdMapa};
  // Rows beyond 15 are dropped, and each row's status byte is sent as 0.
  for (size_t i = 0; i < filas.size() && i < kMaxFilasMapaAntiguo; ++i) {
    pon16(d, uint32_t(filas[i].LCN));
    pon16(d, uint32_t(filas[i].SID));
    pon16(d, uint32_t(filas[i].entrada));
    if (conAudio) ponAudio(d, filas[i].audio);
    d.push_back(0);
  }
  // Pads with zeros to the fixed length: 3 rows below kFwMapaAudio give 1 + 21 = 22 bytes, padded
  // to 106.
  d.resize(n, 0);
  return d;
}

std::vector<uint8_t> bloqueMapa(const std::vector<ServicioSalida>& filas) {
  // Byte 1 holds the row count modulo 256, hence the caller's 255-row limit.
  std::vector<uint8_t> d{0, uint8_t(filas.size())};
  // Each row is 14 bytes plus 2 per PID, in the layout leeMapaBloque reads back.
  for (const ServicioSalida& f : filas) {
    pon16(d, uint32_t(f.LCN));
    pon16(d, uint32_t(f.SID));
    pon16(d, uint32_t(f.entrada));
    ponAudio(d, f.audio);
    d.push_back(0);
    pon16(d, uint32_t(f.PMT));
    pon16(d, uint32_t(f.pids.size()));
    for (unsigned int p : f.pids) pon16(d, p);
  }
  return d;
}

std::vector<uint8_t> datosLeePidsBloqueados(uint16_t sid) { return {kCmdPidsBloqueados, uint8_t(sid >> 8), uint8_t(sid), 0}; }

void leePidsBloqueados(const uint8_t* datos, size_t n, std::set<unsigned int>& pids) {
  // Skips three bytes, then reads PID pairs, ignoring an odd trailing byte. The set keeps what it
  // already held and merges duplicates.
  for (size_t i = 3; i + 2 <= n; i += 2) pids.insert(u16(datos + i));
}

std::vector<uint8_t> datosEnviaPidsBloqueados(uint16_t sid, const std::set<unsigned int>& pids) {
  std::vector<uint8_t> d{kCmdPidsBloqueados, uint8_t(sid >> 8), uint8_t(sid)};
  size_t k = 0;
  // PIDs go out in ascending set order, and the cap keeps the frame at 3 + 125 x 2 = 253 bytes at
  // most.
  for (auto it = pids.begin(); it != pids.end() && k < kMaxPidsTrama; ++it, ++k) pon16(d, *it);
  return d;
}

std::vector<uint8_t> datosControlCabecera(uint32_t fw, bool escritura, uint32_t nid, const uint8_t* bloque10) {
  // Byte 1 is 1 up to kFwControlCabeceraV1 and 2 after it. Byte 2 is 1 for a write and 2 for a
  // read, and four zero bytes follow.
  std::vector<uint8_t> d{kCmdControlCabecera, uint8_t(fw <= kFwControlCabeceraV1 ? 1 : 2), uint8_t(escritura ? 1 : 2),
                         0, 0, 0, 0};
  if (escritura) {
    pon16(d, nid);
    // A null block sends ten zeros. Only the low 16 bits of nid are sent.
    for (size_t i = 0; i < 10; ++i) d.push_back(bloque10 != nullptr ? bloque10[i] : 0);
  }
  return d;
}

ListaItems leeListaItems(const uint8_t* datos, size_t n, int p, uint32_t fw) {
  ListaItems l;
  // Fewer than 8 bytes means no header. An empty buffer gives a plain empty list, and a partial
  // header is marked cut.
  if (n < 8) {
    l.cortada = n > 0;
    return l;
  }
  // Header bytes 2-3 give the item count and bytes 6-7 the rate multiplier: a rate field of 100
  // with multiplier 1000 gives tasa 100000.
  l.anunciados = u16(datos + 2);
  const uint32_t multiplicador = u16(datos + 6);
  size_t i = 8;
  for (size_t k = 0; k < l.anunciados; ++k) {
    if (n - i < 7) {
      l.cortada = true;
      break;
    }
    const uint8_t* e = datos + i;
    Item it;
    it.identificador = u16(e);
    it.banderas = e[2];
    it.tasa = uint32_t(u16(e + 3)) * multiplicador;
    const size_t largo = u16(e + 5);
    // Every item starts with 7 bytes: id, flags, rate and length. With a parameter other than 0 or
    // 1, only these are consumed and datos stays empty.
    size_t tam = 7;
    if (p == 0) {
      tam = 11;
      if (n - i < tam) {
        l.cortada = true;
        break;
      }
      it.datos = std::to_string(unsigned(e[7])) + kSeparador + std::to_string(unsigned(e[8])) + kSeparador +
                 std::to_string(unsigned(u16(e + 9)));
    } else if (p == 1) {
      tam = 7 + largo;
      if (n - i < tam) {
        l.cortada = true;
        break;
      }
      // The item is consumed before it is filtered, so a skipped item does not misalign the next
      // one. The largo == 0 test also keeps largo - 1 from wrapping.
      i += tam;
      if (largo == 0 || e[7] == 0) continue;  // no service: no row
      const uint8_t* s = e + 8;
      size_t resto = largo - 1;
      std::string d = std::to_string(unsigned(e[7]));
      if (fw >= kFwServiciosAmpliados) {
        if (resto < 4) {
          l.cortada = true;
          break;
        }
        uint16_t v1 = u16(s);
        const uint16_t v2 = u16(s + 2);
        // A first id of 0 falls back to the item's identifier.
        if (v1 == 0) v1 = it.identificador;
        it.servicio = true;
        it.sid = v1;
        it.valor2 = v2;
        d += kSeparador + std::to_string(v1) + kSeparador + std::to_string(v2);
        s += 4;
        resto -= 4;
      }
      // Two texts share the rest, each ending at a zero byte or at the end. Bytes A B C 0 D E give
      // "ABC" and "DE"; with no zero byte, the second text is empty.
      const size_t t1 = strnlen(reinterpret_cast<const char*>(s), resto);
      const std::string texto1(reinterpret_cast<const char*>(s), t1);
      const size_t desde2 = std::min(resto, t1 + 1);
      std::string texto2(reinterpret_cast<const char*>(s + desde2), resto - desde2);
      texto2 = texto2.substr(0, strnlen(texto2.c_str(), texto2.size()));
      it.datos = d + kSeparador + texto1 + kSeparador + texto2;
      l.items.push_back(it);
      continue;
    }
    i += tam;
    l.items.push_back(it);
  }
  return l;
}

ResumenSI leeResumenSI(const uint8_t* datos, size_t n) {
  ResumenSI r;
  if (n < 1) return r;
  r.codigo = datos[0];
  r.codigoValido = r.codigo == 1;
  if (!r.codigoValido || n < 3) return r;
  r.anunciados = u16(datos + 1);
  // Each service is 3 bytes, a SID and its byte. The count is cut to what fits: n = 10 gives (10 -
  // 3) / 3 = 2 services even when more are announced.
  const size_t caben = (n - 3) / 3;
  const size_t k = std::min(r.anunciados, caben);
  r.bytes.assign(datos + 3, datos + 3 + 3 * k);
  // A repeated SID keeps its last byte in servicios, while bytes keeps every triple.
  for (size_t i = 0; i < k; ++i) r.servicios[u16(datos + 3 + 3 * i)] = datos[5 + 3 * i];
  return r;
}

std::pair<uint8_t, uint8_t> empaquetaModulacion(const uint8_t c[8]) {
  // Low byte: field 0 goes in bits 0-1, field 1 in bits 2-4, field 2 in bits 5-6, and bit 0 of
  // field 3 in bit 7. Extra field bits are masked off.
  const uint8_t bajo = uint8_t((c[0] & 3) | (c[1] & 7) << 2 | (c[2] & 3) << 5 | (c[3] & 1) << 7);
  // High byte: bit 1 of field 3 goes in bit 0, field 4 in bit 1, field 5 in bits 2-4, field 6 in
  // bit 5 and field 7 in bit 6; bit 7 stays 0.
  const uint8_t alto = uint8_t(((c[3] >> 1) & 1) | (c[4] & 1) << 1 | (c[5] & 7) << 2 | (c[6] & 1) << 5 | (c[7] & 1) << 6);
  return {alto, bajo};
}

uint8_t byteModoHw(const uint8_t hw[3], uint8_t nibble) {
  uint8_t alto = 0;
  // The high nibble is 1 to 4 from flags 1 and 2 when flag 0 is set, otherwise 0. Any flag value
  // other than 0 or 1 also leaves it 0. Flags {1, 1, 0} with nibble 5 give 0x35.
  if (hw[0] != 0) {
    if (hw[1] == 0 && hw[2] == 0) alto = 1;
    else if (hw[1] == 0 && hw[2] == 1) alto = 2;
    else if (hw[1] == 1 && hw[2] == 0) alto = 3;
    else if (hw[1] == 1 && hw[2] == 1) alto = 4;
  }
  return uint8_t(alto << 4 | (nibble & 0x0F));
}

MascarasOpcion mascarasOpcion(bool modoBits89, uint8_t bits89, bool modoOpcion, uint8_t opcion, bool bit5,
                              uint8_t flag5, bool bit7, uint8_t flag7) {
  MascarasOpcion m;
  if (modoBits89) {
    // A bits89 value above 2, or an opcion above 2 below, changes neither mask.
    if (bits89 == 0) m.quitar |= 0x300;
    else if (bits89 == 1) m.poner |= 0x100, m.quitar |= 0x200;
    else if (bits89 == 2) m.poner |= 0x200, m.quitar |= 0x100;
  }
  if (modoOpcion) {
    // An opcion of 0 clears only bit 0, leaving bit 1 as it is.
    if (opcion == 0) m.quitar |= 0x1;
    else if (opcion == 1) m.poner |= 0x1, m.quitar |= 0x2;
    else if (opcion == 2) m.poner |= 0x3;
  }
  if (bit5) (flag5 ? m.poner : m.quitar) |= 0x20;
  if (bit7) (flag7 ? m.poner : m.quitar) |= 0x80;
  return m;
}

std::vector<uint8_t> datosListaBloqueo(uint8_t accion, const std::string& texto) {
  std::vector<uint8_t> d{0x17, accion};
  // Runs of commas are skipped, so empty tokens add no number.
  size_t inicio = texto.find_first_not_of(',');
  size_t numeros = 0;
  // The cap of 126 numbers keeps the frame at 2 + 252 = 254 bytes at most.
  while (inicio != std::string::npos && numeros < 126) {
    const size_t fin = texto.find(',', inicio);
    const std::string token = texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
    // As the board's 32-bit strtol reads it.
    const long v = long(sys::clampLeadingInteger(token, INT32_MIN, INT32_MAX));
    // Only the low 16 bits go out, so -1 is sent as FF FF.
    pon16(d, uint32_t(v) & 0xFFFF);
    ++numeros;
    if (fin == std::string::npos) break;
    inicio = texto.find_first_not_of(',', fin);
  }
  return d;
}

}  // namespace morvel
}  // namespace norva_modules
