/*
 * Holds the KOP tables and the pure conversions between answer bytes, stored values and command
 * frames. Each row of kParametros gives a variable, its alias, its command code, its configuration
 * byte, its maximum and whether it is eight-bit; the row's position is its index in Valores.
 * kComandos lists, for each code, the positions it carries, its timeout and whether a pause
 * follows. The two group arrays fix the order in which flagged codes are sent.
 */
#include "tralun/modulos/kop_codec.h"

namespace norva_modules {
namespace kop {

namespace {

const std::array<Parametro, kNumParametros> kParametros = {{
    {"KOP_10", "fout", 1, 6, 0, false},  // frequency: bytes 6..7, own rule
    {"KOP_11", nullptr, 9, 17, 2, false},
    {"KOP_12", "atte", 2, 8, 25, false},
    {"KOP_13", nullptr, 10, 18, 1, true},
    {"KOP_14", nullptr, 7, 15, 128, false},
    {"KOP_15", nullptr, 8, 16, 2, false},
    {"KOP_16", nullptr, 11, 9, 4, false},
    {"KOP_17", nullptr, 3, 10, 255, true},
    {"KOP_18", nullptr, 4, 11, 9, false},
    {"KOP_19", nullptr, 5, 12, 2, false},
    {"KOP_20", nullptr, 6, 13, 30, false},
    {"KOP_21", nullptr, 6, 14, 30, false},
}};

// By command code.
const Comando kComandos[] = {
    {1, {kKOP_10, 0}, 1, 20000, true},
    {2, {kKOP_12, 0}, 1, 10000, false},
    {3, {kKOP_17, 0}, 1, 20000, true},
    {4, {kKOP_18, 0}, 1, 2000, false},
    {5, {kKOP_19, 0}, 1, 2000, false},
    {6, {kKOP_20, kKOP_21}, 2, 2000, false},
    {7, {kKOP_14, 0}, 1, 2000, false},
    {8, {kKOP_15, 0}, 1, 2000, false},
    {9, {kKOP_11, 0}, 1, 2000, false},
    {10, {kKOP_13, 0}, 1, 20000, true},
    {11, {kKOP_16, 0}, 1, 2000, false},
};

// If any of these codes is flagged, grupoEnvio returns only these, so the second group waits until
// all of them have been sent.
const uint8_t kGrupoPrimero[] = {2, 6, 7, 4};
const uint8_t kGrupoSegundo[] = {1, 10, 3, 11, 9, 5, 8};

// Indexes 0 and 2 give the same name.
const char* const kModelos[] = {"KOP-200", "KOP-201", "KOP-200", "KOP-QWT"};

}  // namespace

const std::array<Parametro, kNumParametros>& parametros() { return kParametros; }

const Comando* comando(unsigned codigo) {
  // Returns null for a code with no entry. Every code in both groups has an entry.
  for (const Comando& c : kComandos)
    if (c.codigo == codigo) return &c;
  return nullptr;
}

int posicionVariable(const std::string& variable) {
  for (size_t i = 0; i < kParametros.size(); ++i)
    if (variable == kParametros[i].variable) return int(i);
  return -1;
}

const char* nombreModelo(uint32_t indiceModelo) {
  return kModelos[indiceModelo > 3 ? 0 : indiceModelo];
}

// Twelve bits (b6 followed by the high nibble of b7) count hundreds, and the low nibble counts
// 25s. For example, b6 0x1C and b7 0x22 give 450*100 + 2*25 = 45050. A value out of range gives
// the model's minimum.
uint32_t decodificaFrecuencia(uint8_t b6, uint8_t b7, uint32_t indiceModelo) {
  const uint32_t h = uint32_t(b6) << 4 | uint32_t(b7 >> 4);
  const uint32_t q = b7 & 0x0F;
  const uint32_t valor = h * 100 + q * 25;
  const uint32_t minimo = indiceModelo == 3 ? 1325 : 4500;
  const uint32_t maximo = indiceModelo == 3 ? 5925 : 85525;
  return (valor < minimo || valor > maximo) ? minimo : valor;
}

// This is the inverse of decodificaFrecuencia: 45050 becomes 450<<4 | 2 = 0x1C22. A remainder
// under 25 is dropped, so 45060 also encodes as 0x1C22.
uint16_t codificaFrecuencia(uint32_t valor) {
  return uint16_t((valor / 100) << 4 | (valor % 100) / 25);
}

Identificacion decodificaIdentificacion(const RespuestaTrama& r) {
  Identificacion id;
  id.tipoModulo = r.byte(6);
  id.indiceModelo = r.palabra(7);
  if (id.indiceModelo > 3) id.indiceModelo = 0;
  id.firmware = r.palabra(9);
  id.version2 = r.palabra(11);
  // Five packed-decimal bytes, high nibble first, give ten digits. A nibble above 9 gives a
  // character after '9'.
  for (unsigned i = 13; i <= 17; ++i) {
    id.numSerie += char('0' + (r.byte(i) >> 4));
    id.numSerie += char('0' + (r.byte(i) & 0x0F));
  }
  id.flagA = r.byte(18) == 1;
  id.valorB = r.byte(19) > 1 ? 0 : r.byte(19);
  id.flagC = r.byte(20) == 1;
  return id;
}

Estado decodificaEstado(const RespuestaTrama& r) {
  Estado e;
  e.byte1 = r.byte(6);
  e.byte2 = r.byte(7);
  e.statusC = r.byte(8) > 2 ? 0 : r.byte(8);
  return e;
}

void decodificaConfiguracion(const RespuestaTrama& r, uint32_t indiceModelo, bool flagC,
                             Valores& v) {
  v[kKOP_10] = decodificaFrecuencia(r.byte(6), r.byte(7), indiceModelo);
  for (size_t i = 0; i < kParametros.size(); ++i) {
    if (i == kKOP_10) continue;
    // Without flagC, the KOP_19 slot keeps its earlier value.
    if (i == kKOP_19 && !flagC) continue;
    const Parametro& p = kParametros[i];
    const uint32_t b = r.byte(p.byteConfig);
    // For example, a byte of 26 for KOP_12 (maximum 25) gives 0. KOP_17 (maximum 255) is never
    // clamped.
    v[i] = b > p.maximo ? 0 : b;
  }
}

uint32_t valorGuardado(size_t posicion, long valor) {
  // An eight-bit parameter keeps only its low byte, so 300 becomes 44.
  const uint32_t v = uint32_t(valor);
  return kParametros[posicion].ochoBits ? (v & 0xFF) : v;
}

std::vector<uint8_t> grupoEnvio(const Cambios& cambios) {
  std::vector<uint8_t> grupo;
  for (uint8_t c : kGrupoPrimero)
    if (cambios[c]) grupo.push_back(c);
  if (!grupo.empty()) return grupo;
  for (uint8_t c : kGrupoSegundo)
    if (cambios[c]) grupo.push_back(c);
  return grupo;
}

OrdenModulo ordenParametro(const Comando& c, const Valores& v) {
  OrdenModulo o;
  o.timeoutMs = c.timeoutMs;
  o.anyade(c.codigo);
  // Command 1 carries the encoded frequency as a 16-bit word. Every other command carries the low
  // byte of each of its parameters.
  if (c.codigo == 1) {
    o.anyade16(codificaFrecuencia(v[kKOP_10]));
  } else {
    for (uint8_t i = 0; i < c.numParametros; ++i) o.anyade(uint8_t(v[c.parametros[i]] & 0xFF));
  }
  return o;
}

}  // namespace kop
}  // namespace norva_modules
