/*
 * Decodes the module's identification, status and configuration answers into plain structs and
 * encodes configuration fields back into request bytes. Answers are read through RespuestaTrama
 * byte and palabra accessors at fixed offsets. parametrosPrincipales and parametrosCortos list the
 * request codes with the flags each carries. datosParametro packs each field with the reverse of
 * the layout decodificaConfiguracion reads, so a decoded value sent back gives the same bytes for
 * values within range.
 */
#include "tralun/modelos/rvz620/rvz620_codec.h"

#include <cstdio>

namespace norva_modules {
namespace rvz620 {

namespace {

// An out-of-range value is replaced by the default, not clamped to the nearer bound.
uint32_t enRango(uint32_t v, uint32_t min, uint32_t max, uint32_t defecto) {
  return v >= min && v <= max ? v : defecto;
}
// A value above max becomes 0, not max.
uint32_t hasta(uint32_t v, uint32_t max) { return v <= max ? v : 0; }

// Models of the catalogue: module code and number of model ids per type code.
struct EntradaCatalogo {
  uint32_t tipo;
  const char* codigo;
  uint32_t modelos;
};
// nombreCatalogo takes the first row whose type matches; each type code appears once.
constexpr EntradaCatalogo kCatalogo[] = {
    {2, "XOT", 12}, {3, "XEV", 19}, {4, "WYR", 12}, {5, "XEY", 2},  {6, "XEW", 5},  {7, "QAG", 2},  {15, "QAC", 6},
    {16, "QAE", 3}, {23, "KUZ", 4}, {24, "KAJ", 1}, {25, "KAB", 3}, {26, "KAF", 3}, {27, "XIR", 5},
};

// Wire modulation code of configuration group C to the stored one and back.
constexpr uint8_t kModulacionLeida[8] = {0, 3, 5, 1, 2, 4, 0, 0};
// Reverses kModulacionLeida: wire 4 reads as stored 2 and stored 2 sends as 4; wire codes 6 and 7
// read as 0.
constexpr uint8_t kModulacionEnviada[6] = {0, 3, 4, 1, 5, 2};

// Writes the low 16 bits, high byte first.
void pon16(std::vector<uint8_t>& d, uint32_t v) {
  d.push_back(uint8_t(v >> 8));
  d.push_back(uint8_t(v));
}

}  // namespace

Identificacion decodificaIdentificacion(const RespuestaTrama& r) {
  Identificacion id;
  id.tipoModulo = r.byte(6);
  id.idModelo = r.palabra(7);
  id.versionFirmware = r.palabra(9);
  id.version2 = r.palabra(11);
  for (unsigned i = 0; i < 12; ++i) id.serie[i] = r.byte(13 + i);
  id.flagNombre = r.byte(25);
  id.flagSerieNumerica = r.byte(26);
  id.flagTercero = r.byte(27);
  if (id.flagSerieNumerica == 1) {
    // A numeric serial is bytes 6-9, high byte first, printed zero-padded to 10 digits; 00 00 30
    // 39 gives "0000012345".
    const uint32_t n = uint32_t(id.serie[6]) << 24 | uint32_t(id.serie[7]) << 16 | uint32_t(id.serie[8]) << 8 |
                       uint32_t(id.serie[9]);
    char texto[16];
    std::snprintf(texto, sizeof texto, "%010u", n);
    id.textoSerie = texto;
  } else {
    // A text serial stops at the first zero byte.
    for (unsigned i = 0; i < 12 && id.serie[i] != 0; ++i) id.textoSerie.push_back(char(id.serie[i]));
  }
  unsigned base = 41;  // without a name: after a 12-character name field
  if (id.flagNombre == 1) {
    for (unsigned i = 0; i < 16 && r.byte(28 + i) != 0; ++i) id.nombre.push_back(char(r.byte(28 + i)));
    // The name starts at byte 28 and is followed by its terminator; a 5-character name puts
    // version3 at byte 34.
    base = 29 + unsigned(id.nombre.size());
  }
  id.version3 = r.palabra(base);
  id.nivelIdentificacion = r.byte(base + 2);
  return id;
}

bool mismaIdentificacion(const RespuestaTrama& r, uint32_t idModelo, uint32_t versionFirmware, uint32_t version2,
                         const uint8_t serie[12]) {
  // Compares the raw answer fields directly, without building an Identificacion.
  if (r.palabra(7) != idModelo || r.palabra(9) != versionFirmware || r.palabra(11) != version2) return false;
  for (unsigned i = 0; i < 12; ++i)
    if (r.byte(13 + i) != serie[i]) return false;
  return true;
}

std::string nombreCatalogo(uint32_t tipoModulo, uint32_t idModelo) {
  for (const EntradaCatalogo& e : kCatalogo) {
    if (e.tipo != tipoModulo) continue;
    // Break, not continue: a model id beyond its type's count gives "NA". Type 24 with id 1 gives
    // "NA", and type 3 with id 7 gives "XEV-07".
    if (idModelo >= e.modelos) break;
    char texto[16];
    std::snprintf(texto, sizeof texto, "%s-%02u", e.codigo, unsigned(idModelo));
    return texto;
  }
  return "NA";
}

std::string textoVersion(uint32_t version) {
  char texto[8];
  // Taking % 100 keeps each half to two digits, so the text fits the buffer; 0x22E gives "02.46".
  std::snprintf(texto, sizeof texto, "%02u.%02u", unsigned((version >> 8) & 0xFF) % 100, unsigned(version & 0xFF) % 100);
  return texto;
}

Estado decodificaEstado(const RespuestaTrama& r) {
  Estado e;
  e.status = r.byte(6);
  e.alarma = r.byte(7);
  for (unsigned i = 0; i < 3; ++i) e.bytes[i] = r.byte(8 + i);
  // N is the answer's data length; byte 11 counts only when N > 5, and the alarm word, low byte
  // first, only when N > 7.
  e.hayExtra = r.longitud() > 5;
  if (e.hayExtra) e.extra = r.byte(11);
  e.hayPalabraAlarmas = r.longitud() > 7;
  if (e.hayPalabraAlarmas) e.palabraAlarmas = uint16_t(r.byte(12) | r.byte(13) << 8);
  return e;
}

void decodificaConfiguracion(const RespuestaTrama& r, bool extendida, uint32_t nivelIdentificacion,
                             Configuracion& c) {
  // Groups A, B and C read the overlapping bytes from 6 on under different layouts; each value out
  // of its range falls back to its minimum.
  c.frecuenciaA = enRango(r.palabra(6), 910, 2150, 910);
  // Byte 8 holds thousands and the word at 9 the rest: 27 and 500 give 27500.
  c.symbolRateA = enRango(r.byte(8) * 1000u + r.palabra(9), 2000, 45000, 2000);
  // Example: bytes 0x17 0x84 give (23*16+8)*1000 + 4*125 = 376500.
  c.frecuenciaB = enRango((r.byte(6) * 16u + (r.byte(7) >> 4)) * 1000u + (r.byte(7) & 0x0F) * 125u, 47000, 862000,
                          47000);
  c.selectorB1 = r.byte(8) == 1 || r.byte(8) == 2 ? r.byte(8) : 0;
  c.flagB2 = r.byte(9) == 1 ? 1 : 0;
  c.frecuenciaC = enRango(uint32_t(r.byte(6)) << 16 | uint32_t(r.byte(7)) << 8 | r.byte(8), 45000, 862000, 45000);
  // The low 5 bits of byte 9 are the symbol rate's high part; its top 3 bits index
  // kModulacionLeida.
  c.symbolRateC = enRango(uint32_t(r.byte(9) & 0x1F) << 8 | r.byte(10), 870, 6900, 870);
  c.modulacionC = kModulacionLeida[r.byte(9) >> 5];
  c.D = r.byte(13);
  c.modoE = r.byte(14) & 3;
  // Mode 3 carries a 16-bit E2 in bytes 15-16, modes 1 and 2 one byte each, and mode 0 clears
  // both.
  switch (c.modoE) {
    case 0: c.E1 = 0; c.E2 = 0; break;
    case 3: c.E1 = 0; c.E2 = r.palabra(15); break;
    default: c.E1 = r.byte(15); c.E2 = r.byte(16); break;
  }
  c.F = r.byte(17);
  c.G = r.byte(18);
  c.H = r.byte(20);
  // Same packing as group B, with units of 100 and 25.
  c.frecuenciaI = enRango((r.byte(21) * 16u + (r.byte(22) >> 4)) * 100u + (r.byte(22) & 0x0F) * 25u, 4500, 86200,
                          4500);
  // The level is 46 minus the byte; a byte above 46 gives 0. Code 0x08 sends 46 minus the level
  // back.
  c.nivelJ = r.byte(23) <= 46 ? 46u - r.byte(23) : 0;
  c.K = hasta(r.byte(24), 128);
  c.L = hasta(r.byte(25), 9);
  c.M = hasta(r.byte(26), 55);
  c.N = hasta(r.byte(27), 5);
  c.O = hasta(r.byte(28), 4);
  c.P = hasta(r.byte(29), 1);
  // Without these conditions Q, R, S and T keep whatever c already held.
  if (extendida) {
    c.Q = hasta(r.byte(42), 1);
    // R is the inverse of bit 0; code 0x1E sets bit 0 when R is 0 and bit 2 when S is 1.
    c.R = (r.byte(43) & 0x01) == 0 ? 1 : 0;
    c.S = (r.byte(43) >> 2) & 1;
  }
  if (nivelIdentificacion > 3) c.T = hasta(r.byte(41), 1);
  c.U = hasta(r.byte(30), 5);
  c.V = hasta(r.byte(31), 3);
  c.W = r.byte(32);
  c.X = r.byte(33) == 1 || r.byte(33) == 2 ? r.byte(33) : 0;
  c.Y = r.palabra(34);
  c.Z = r.palabra(36);
  c.AA = r.palabra(38);
}

const std::vector<Parametro>& parametrosPrincipales() {
  // The list order is the sending order; the three 0x01 entries are told apart in datosParametro
  // by their first flag.
  static const std::vector<Parametro> p = {
      {0x01, {mFrecuenciaA, mSymbolRateA}},
      {0x01, {mFrecuenciaB, mSelectorB1, mFlagB2}},
      {0x01, {mFrecuenciaC, mSymbolRateC, mModulacionC}},
      {0x04, {mD}},
      {0x05, {mModoE, mE1, mE2}},
      {0x06, {mF, mG, mH}},
      {0x11, {mW}},
      {0x15, {mY, mZ, mAA}},
      {0x07, {mFrecuenciaI}},
      {0x0C, {mN}},
      {0x0D, {mO}},
      {0x0E, {mP}},
      {0x25, {mT}},
      {0x26, {mQ}},
      {0x1E, {mR, mS}},
      {0x0F, {mU}},
      {0x18, {mX}},
      {0x10, {mV}},
  };
  return p;
}

const std::vector<Parametro>& parametrosCortos() {
  static const std::vector<Parametro> p = {
      {0x08, {mNivelJ}}, {0x0B, {mM}}, {0x09, {mK}}, {0x0A, {mL}}};
  return p;
}

std::vector<uint8_t> datosParametro(const Parametro& p, const Configuracion& c) {
  std::vector<uint8_t> d{p.codigo};
  switch (p.codigo) {
    case 0x01:
      if (p.campos.front() == mFrecuenciaA) {
        pon16(d, c.frecuenciaA);
        d.push_back(uint8_t(c.symbolRateA / 1000));
        pon16(d, c.symbolRateA % 1000);
      } else if (p.campos.front() == mFrecuenciaB) {
        d.push_back(uint8_t((c.frecuenciaB / 1000) >> 4));
        // Example: 376500 gives 376>>4 = 0x17, then (376<<4 | 500/125) cut to a byte gives 0x84,
        // matching the decoder.
        d.push_back(uint8_t(((c.frecuenciaB / 1000) << 4) | (((c.frecuenciaB % 1000) / 125) & 0x0F)));
        d.push_back(c.selectorB1);
        d.push_back(c.flagB2);
        d.push_back(0);
      } else {
        d.push_back(uint8_t(c.frecuenciaC >> 16));
        pon16(d, c.frecuenciaC);
        // A stored modulation above 5 is sent as 0.
        const uint8_t modulacion = c.modulacionC < 6 ? kModulacionEnviada[c.modulacionC] : 0;
        d.push_back(uint8_t(((c.symbolRateC >> 8) & 0x1F) | (modulacion << 5)));
        d.push_back(uint8_t(c.symbolRateC));
      }
      break;
    case 0x04: d.push_back(uint8_t(c.D)); break;
    case 0x05:
      d.push_back(uint8_t(c.modoE));
      switch (c.modoE) {
        case 1: d.push_back(uint8_t(c.E1)); d.push_back(uint8_t(c.E2)); break;
        // Mode 2 carries only E1, padded with a zero byte.
        case 2: d.push_back(uint8_t(c.E1)); d.push_back(0); break;
        case 3: pon16(d, c.E2); break;
        default: d.push_back(0); d.push_back(0); break;  // mode 0, or a value the module does not know
      }
      break;
    case 0x06:
      d.push_back(uint8_t(c.F));
      d.push_back(uint8_t(c.G));
      d.push_back(0);
      d.push_back(uint8_t(c.H));
      break;
    case 0x11: d.push_back(uint8_t(c.W)); break;
    case 0x15: pon16(d, c.Y); pon16(d, c.Z); pon16(d, c.AA); break;
    case 0x07:
      d.push_back(uint8_t((c.frecuenciaI / 100) >> 4));
      d.push_back(uint8_t(((c.frecuenciaI / 100) << 4) | (((c.frecuenciaI % 100) / 25) & 0x0F)));
      break;
    case 0x0C: d.push_back(uint8_t(c.N)); break;
    case 0x0D: d.push_back(uint8_t(c.O)); break;
    case 0x0E: d.push_back(uint8_t(c.P)); break;
    case 0x25: d.push_back(uint8_t(c.T)); break;
    case 0x26: d.push_back(uint8_t(c.Q)); break;
    case 0x1E: d.push_back(uint8_t((c.R == 0 ? 1 : 0) + (c.S == 1 ? 4 : 0))); break;
    case 0x0F: d.push_back(uint8_t(c.U)); break;
    case 0x18: d.push_back(c.X); break;
    case 0x10: d.push_back(uint8_t(c.V)); break;
    case 0x08: d.push_back(uint8_t(46 - c.nivelJ)); break;
    case 0x0B: d.push_back(uint8_t(c.M)); break;
    case 0x09: d.push_back(uint8_t(c.K)); break;
    case 0x0A: d.push_back(uint8_t(c.L)); break;
    default: break;
  }
  return d;
}

std::vector<uint8_t> datosBiss(Marca marca, const uint8_t* clave) {
  // mBissSW uses mode 2 with 6 key bytes, mBissID mode 0 with 7, and any other flag mode 1 with 8;
  // clave must hold that many bytes.
  const uint8_t modo = marca == mBissSW ? 2 : marca == mBissID ? 0 : 1;
  const size_t n = marca == mBissSW ? 6 : marca == mBissID ? 7 : 8;
  std::vector<uint8_t> d;
  d.reserve(2 + n);
  d.push_back(0x19);
  d.push_back(modo);
  for (size_t i = 0; i < n; ++i) d.push_back(clave[i]);
  return d;
}

std::vector<uint8_t> datosSintonia(const uint8_t orden[11]) {
  // The order's first byte is the mode: mode 2 copies 7 bytes, mode 3 all 11, and any other mode
  // only that byte; a zero always follows the code.
  const size_t n = orden[0] == 2 ? 7 : orden[0] == 3 ? 11 : 1;
  std::vector<uint8_t> d;
  d.reserve(2 + n);
  d.push_back(0x22);
  d.push_back(0);
  for (size_t i = 0; i < n; ++i) d.push_back(orden[i]);
  return d;
}

std::vector<uint8_t> datosPPV(uint8_t activo, uint32_t pid, uint32_t operador) {
  std::vector<uint8_t> d{0x23, activo};
  // PID and operator each go out as their low 16 bits, high byte first.
  pon16(d, pid);
  pon16(d, operador);
  return d;
}

uint32_t porcentajeTransferencia(uint64_t enviados, uint64_t total) {
  // 50 of 200 gives 25; the 64-bit product keeps large totals from wrapping.
  return total == 0 ? 100u : uint32_t(enviados * 100u / total);
}

bool cuentaParaGuardar(uint8_t codigo) {
  return codigo != 0x16 && codigo != 0x1E && codigo != 0x23 && codigo != 0x25 && codigo != 0x26;
}

}  // namespace rvz620
}  // namespace norva_modules
