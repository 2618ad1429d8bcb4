// Decoding of the receiver answers and encoding of the parameter requests,
// without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tralun/modelos/rvz620/rvz620_codec.h"
#include "tralun/modelos/rvz620/tabla_modelo.h"

using namespace norva_modules;
using namespace norva_modules::rvz620;

namespace rvztest {
namespace {

// An answer record holding `datos` from frame byte 6 on, N = their count;
// every byte past N is 0x5A, as stale bytes of an earlier answer would be.
struct Registro {
  // The record is laid out as a frame: byte 5 holds the count N and the data start at byte 6. N is
  // one byte, so at most 255 data bytes are copied, which the 268 bytes hold.
  unsigned char bytes[268];
  explicit Registro(const std::vector<uint8_t>& datos) {
    // The fill goes first, so every byte past N keeps 0x5A. A decoder that read past N would then
    // see nonzero garbage, which the cases expecting 0 would catch.
    std::memset(bytes, 0x5A, sizeof bytes);
    // The count is cut to 8 bits. A vector longer than 255 would give a wrapped N while still
    // copying every byte.
    bytes[5] = uint8_t(datos.size());
    std::copy(datos.begin(), datos.end(), bytes + 6);
  }
  // A new RespuestaTrama is built over the record's bytes on each call.
  RespuestaTrama r() const { return RespuestaTrama(bytes); }
};

// Data bytes (from frame byte 6) with the given frame bytes set, N = n.
std::vector<uint8_t> datos(const std::map<unsigned, uint8_t>& b, unsigned n = 38) {
  // Keys are frame byte numbers. Because `i - 6` is unsigned, keys below 6 wrap to huge values and
  // are dropped, as are keys at or past 6 + n. For example, {41, 1} with n = 38 lands in d[35].
  std::vector<uint8_t> d(n, 0);
  for (const auto& [i, v] : b)
    if (i - 6 < n) d[i - 6] = v;
  return d;
}

// Builds an identification answer: module type 25, model 0x0002, firmware 0x0303, second version
// 0x0101, then a 12-byte serial padded with zeros, the name flag, the numeric flag and a fixed 7.
// The optional name comes next, and `cola` goes last.
std::vector<uint8_t> identificacion(const std::string& serie, uint8_t conNombre, uint8_t numerica,
                                    const std::string& nombre, std::vector<uint8_t> cola) {
  std::vector<uint8_t> d = {25, 0x00, 0x02, 0x03, 0x03, 0x01, 0x01};
  for (size_t i = 0; i < 12; ++i) d.push_back(i < serie.size() ? uint8_t(serie[i]) : 0);
  d.insert(d.end(), {conNombre, numerica, 7});
  // With a name, its bytes and a 0 terminator follow directly. "KAB-S2" ends at data index 28, so
  // the tail starts at frame byte 35.
  if (conNombre == 1) {
    d.insert(d.end(), nombre.begin(), nombre.end());
    d.push_back(0);
  } else {
    // Without a name, the data are padded to 35 bytes. The tail (third version high and low, then
    // level) then starts at frame byte 41.
    d.resize(41 - 6, 0);
  }
  d.insert(d.end(), cola.begin(), cola.end());
  return d;
}

TEST(Rvz620Identificacion, AnswerVectors) {
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> datos;
    std::string textoSerie, nombreModelo;
    uint32_t version3, nivel;
  };
  // The bytes 0x01 0xE2 0x40 make 123456. The case expects that number as the ten-digit text
  // "0000123456".
  const std::string serieNumerica = std::string("\x00\x00\x00\x00\x00\x00\x00\x01\xE2\x40\x00\x00", 12);
  // In the 20-character case, only 16 name bytes are kept. The following name bytes 'R', 'S' and
  // 'T' are read as third version 0x5253 and level 0x54. The short case gives empty texts and
  // zeros even though bytes past N hold 0x5A.
  const Caso casos[] = {
      {"with name", identificacion("ABCDEFGHIJKL", 1, 0, "KAB-S2", {0x01, 0x02, 4}), "ABCDEFGHIJKL", "KAB-S2",
       0x0102, 4},
      {"numeric serial, no name: third version after the 12-character field",
       identificacion(serieNumerica, 0, 1, "", {0x02, 0x05, 2}), "0000123456", "", 0x0205, 2},
      {"name of 20 characters stops at 16", identificacion("S", 1, 0, "ABCDEFGHIJKLMNOPQRST", {}), "S",
       "ABCDEFGHIJKLMNOP", 0x5253, 0x54},
      {"short answer: nothing past N", {25, 0x00, 0x02, 0x03, 0x03, 0x01, 0x01}, "", "", 0, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Registro reg(c.datos);
    const Identificacion id = decodificaIdentificacion(reg.r());
    EXPECT_EQ(id.tipoModulo, 25u);
    EXPECT_EQ(id.idModelo, 2u);
    EXPECT_EQ(id.versionFirmware, 0x0303u);
    EXPECT_EQ(id.version2, 0x0101u);
    EXPECT_EQ(id.textoSerie, c.textoSerie);
    EXPECT_EQ(id.nombre, c.nombreModelo);
    EXPECT_EQ(id.version3, c.version3);
    EXPECT_EQ(id.nivelIdentificacion, c.nivel);
    // The answer matches when model, firmware, second version and the decoded serial agree. The
    // next line changes only the firmware, and that one difference is enough to fail.
    EXPECT_TRUE(mismaIdentificacion(reg.r(), 2, 0x0303, 0x0101, id.serie));
    EXPECT_FALSE(mismaIdentificacion(reg.r(), 2, 0x0304, 0x0101, id.serie));
  }
}

TEST(Rvz620Identificacion, CatalogueAndVersionTexts) {
  EXPECT_EQ(nombreCatalogo(3, 18), "XEV-18");
  EXPECT_EQ(nombreCatalogo(3, 19), "NA");
  EXPECT_EQ(nombreCatalogo(24, 0), "KAJ-00");
  EXPECT_EQ(nombreCatalogo(24, 1), "NA");
  EXPECT_EQ(nombreCatalogo(31, 0), "NA");
  // Each byte of the version is printed as two decimal digits: 0x01 gives "01" and 0x52 gives
  // "82", so the text is "01.82".
  EXPECT_EQ(textoVersion(0x0152), "01.82");
  EXPECT_EQ(textoVersion(0x0303), "03.03");
}

// N decides what is decoded. With N = 5 there are status, alarm and three bytes. With N = 6 the
// extra byte is added. With N = 8 the alarm word is read from bytes 0x01 and 0x80, low byte first,
// giving 0x8001.
TEST(Rvz620Estado, LengthGatesTheExtraByteAndTheAlarmWord) {
  Registro corto({0x31, 0x02, 'a', 'b', 'c'});
  Estado e = decodificaEstado(corto.r());
  EXPECT_EQ(e.status, 0x31);
  EXPECT_EQ(e.alarma, 0x02);
  EXPECT_EQ(std::string(e.bytes, e.bytes + 3), "abc");
  EXPECT_FALSE(e.hayExtra);
  EXPECT_FALSE(e.hayPalabraAlarmas);

  Registro seis({0x31, 0x02, 'a', 'b', 'c', 9});
  e = decodificaEstado(seis.r());
  EXPECT_TRUE(e.hayExtra);
  EXPECT_EQ(e.extra, 9);
  EXPECT_FALSE(e.hayPalabraAlarmas);

  Registro largo({0x31, 0x02, 'a', 'b', 'c', 9, 0x01, 0x80});
  e = decodificaEstado(largo.r());
  EXPECT_TRUE(e.hayPalabraAlarmas);
  EXPECT_EQ(e.palabraAlarmas, 0x8001);
}

// Frequency A is frame bytes 6-7. Symbol rate A is byte 8 times 1000 plus the big-endian bytes
// 9-10, so 27 and 0x01F4 give 27500. The value 45000 is kept but 45001 falls back to 2000, and
// 0x0867 = 2151 falls back to 910.
TEST(Rvz620Configuracion, AnswerVectorsWithRangesAndFallbacks) {
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> datos;
    bool extendida;
    uint32_t nivel;
    std::function<void(const Configuracion&)> comprueba;
  };
  const Caso casos[] = {
      {"frequency A 2151 falls back; symbol rate A 45000 stays",
       datos({{6, 0x08}, {7, 0x67}, {8, 45}, {9, 0}, {10, 0}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.frecuenciaA, 910u);
         EXPECT_EQ(c.symbolRateA, 45000u);
       }},
      {"frequency A 1140, symbol rate A 27500", datos({{6, 0x04}, {7, 0x74}, {8, 27}, {9, 0x01}, {10, 0xF4}}),
       false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.frecuenciaA, 1140u);
         EXPECT_EQ(c.symbolRateA, 27500u);
       }},
      {"symbol rate A 45001 falls back", datos({{8, 45}, {10, 1}}), false, 0,
       [](const Configuracion& c) { EXPECT_EQ(c.symbolRateA, 2000u); }},
      {"group B: 851000, selector 2, flag 1", datos({{6, 0x35}, {7, 0x28}, {8, 2}, {9, 1}}), false, 0,
       [](const Configuracion& c) {
         // Group B packs 12 bits times 1000 plus a low nibble times 125. The bytes 0x35 0x28 give
         // 0x352 = 850, and 850 * 1000 + 8 * 125 = 851000. The bytes 0x00 0x10 give 1000, which
         // falls back to 47000.
         EXPECT_EQ(c.frecuenciaB, 851000u);
         EXPECT_EQ(c.selectorB1, 2);
         EXPECT_EQ(c.flagB2, 1);
       }},
      {"group B out of range", datos({{6, 0x00}, {7, 0x10}, {8, 3}, {9, 2}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.frecuenciaB, 47000u);
         EXPECT_EQ(c.selectorB1, 0);
         EXPECT_EQ(c.flagB2, 0);
       }},
      {"group C: 24-bit frequency, symbol rate, modulation 1 -> 3",
       datos({{6, 0x05}, {7, 0x2A}, {8, 0x30}, {9, 0x20 | 0x1A}, {10, 0xF4}}), false, 0,
       [](const Configuracion& c) {
         // In group C, bytes 6-8 are the frequency. Byte 9 carries the modulation in its top three
         // bits and the high bits of the symbol rate below them. A read modulation of 1 is stored
         // as 3, and a read of 6 becomes 0.
         EXPECT_EQ(c.frecuenciaC, 0x052A30u);
         EXPECT_EQ(c.symbolRateC, 0x1AF4u);
         EXPECT_EQ(c.modulacionC, 3);
       }},
      {"group C out of range, modulation 6 -> 0", datos({{6, 0x0F}, {9, 0xC0 | 0x1F}, {10, 0xFF}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.frecuenciaC, 45000u);
         EXPECT_EQ(c.symbolRateC, 870u);
         EXPECT_EQ(c.modulacionC, 0);
       }},
      {"mode E 3: E2 16 bits", datos({{13, 7}, {14, 0xFF}, {15, 0x12}, {16, 0x34}}), false, 0,
       [](const Configuracion& c) {
         // Byte 13 is D and byte 14 the mode of E. A byte of 0xFF reads as mode 3, in which E2 is
         // the 16-bit value of bytes 15-16. In mode 2, E1 and E2 each take one byte.
         EXPECT_EQ(c.D, 7u);
         EXPECT_EQ(c.modoE, 3u);
         EXPECT_EQ(c.E1, 0u);
         EXPECT_EQ(c.E2, 0x1234u);
       }},
      {"mode E 2: two bytes", datos({{14, 2}, {15, 0x12}, {16, 0x34}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.E1, 0x12u);
         EXPECT_EQ(c.E2, 0x34u);
       }},
      {"F G H, frequency I, level J", datos({{17, 1}, {18, 2}, {19, 9}, {20, 3}, {21, 0x2F}, {22, 0x13}, {23, 10}}),
       false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.F, 1u);
         EXPECT_EQ(c.G, 2u);
         EXPECT_EQ(c.H, 3u);
         EXPECT_EQ(c.frecuenciaI, (0x2Fu * 16 + 1) * 100 + 3 * 25);
         // A level byte of 10 gives 36. In the next case a byte of 47 gives 0, and in the short
         // case a byte of 0 gives 46.
         EXPECT_EQ(c.nivelJ, 36u);
       }},
      {"frequency I below range, level byte 47", datos({{21, 0}, {22, 0x10}, {23, 47}}), false, 0,
       [](const Configuracion& c) {
         // The bytes 0x00 0x10 make 1 * 100 = 100, which is below range and falls back to 4500.
         EXPECT_EQ(c.frecuenciaI, 4500u);
         EXPECT_EQ(c.nivelJ, 0u);
       }},
      {"K..P at their maxima", datos({{24, 128}, {25, 9}, {26, 55}, {27, 5}, {28, 4}, {29, 1}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(std::vector<uint32_t>({c.K, c.L, c.M, c.N, c.O, c.P}),
                   std::vector<uint32_t>({128, 9, 55, 5, 4, 1}));
       }},
      {"K..P past their maxima", datos({{24, 129}, {25, 10}, {26, 56}, {27, 6}, {28, 5}, {29, 2}}), false, 0,
       [](const Configuracion& c) {
         // One past each maximum (129, 10, 56, 6, 5, 2) reads as 0 rather than being clamped.
         EXPECT_EQ(std::vector<uint32_t>({c.K, c.L, c.M, c.N, c.O, c.P}), std::vector<uint32_t>(6, 0));
       }},
      {"U V W X Y Z AA",
       datos({{30, 5}, {31, 4}, {32, 200}, {33, 2}, {34, 1}, {35, 2}, {36, 3}, {37, 4}, {38, 5}, {39, 6}}), false, 0,
       [](const Configuracion& c) {
         EXPECT_EQ(c.U, 5u);
         // A V byte of 4 reads as 0, while U, W and X keep their bytes. Y, Z and AA are big-endian
         // pairs from bytes 34-39.
         EXPECT_EQ(c.V, 0u);
         EXPECT_EQ(c.W, 200u);
         EXPECT_EQ(c.X, 2);
         EXPECT_EQ(c.Y, 0x0102u);
         EXPECT_EQ(c.Z, 0x0304u);
         EXPECT_EQ(c.AA, 0x0506u);
       }},
      {"Q R S only with the extended configuration", datos({{41, 1}, {42, 1}, {43, 0x04}}, 38), true, 4,
       [](const Configuracion& c) {
         // Q is frame byte 41 and T byte 42. Byte 43 set to 0x04 gives R and S as 1, while 0x01 in
         // the next case gives both as 0.
         EXPECT_EQ(c.Q, 1u);
         EXPECT_EQ(c.R, 1u);
         EXPECT_EQ(c.S, 1u);
         EXPECT_EQ(c.T, 1u);
       }},
      {"Q out of range, R from bit 0", datos({{41, 2}, {42, 2}, {43, 0x01}}, 38), true, 4,
       [](const Configuracion& c) {
         EXPECT_EQ(c.Q, 0u);
         EXPECT_EQ(c.R, 0u);
         EXPECT_EQ(c.S, 0u);
         EXPECT_EQ(c.T, 0u);
       }},
      {"short answer: stale bytes past N read as 0", datos({{6, 0x04}, {7, 0x74}}, 2), true, 4,
       [](const Configuracion& c) {
         EXPECT_EQ(c.frecuenciaA, 1140u);
         EXPECT_EQ(c.symbolRateA, 2000u);
         EXPECT_EQ(c.frecuenciaI, 4500u);
         EXPECT_EQ(c.nivelJ, 46u);
         EXPECT_EQ(c.K, 0u);
         EXPECT_EQ(c.W, 0u);
         EXPECT_EQ(c.Y, 0u);
         EXPECT_EQ(c.Q, 0u);
         EXPECT_EQ(c.R, 1u);
         EXPECT_EQ(c.T, 0u);
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Registro reg(caso.datos);
    Configuracion c;
    decodificaConfiguracion(reg.r(), caso.extendida, caso.nivel, c);
    caso.comprueba(c);
  }
}

// Without the extended configuration at level 3, Q, R, S and T are not overwritten, even though
// the bytes would decode to other values.
TEST(Rvz620Configuracion, QRSAndTKeepTheirValuesWhenNotCarried) {
  Registro reg(datos({{41, 0}, {42, 0}, {43, 0x01}}, 38));
  Configuracion c;
  c.Q = 1;
  c.R = 1;
  c.S = 1;
  c.T = 1;
  decodificaConfiguracion(reg.r(), false, 3, c);
  EXPECT_EQ(std::vector<uint32_t>({c.Q, c.R, c.S, c.T}), std::vector<uint32_t>(4, 1));
}

// Several parameters share a code (0x01 covers groups A, B and C), so the first field mark tells
// them apart. The main list is searched before the short list, and the function returns nullptr
// when neither list has the pair.
const Parametro* buscaParametro(uint8_t codigo, Marca primera) {
  for (const auto* lista : {&parametrosPrincipales(), &parametrosCortos()})
    for (const Parametro& p : *lista)
      if (p.codigo == codigo && p.campos.front() == primera) return &p;
  return nullptr;
}

TEST(Rvz620Peticiones, EachParameterCodeAsItsDataBytes) {
  Configuracion c;
  c.frecuenciaA = 1140;
  c.symbolRateA = 27500;
  c.frecuenciaB = 851125;
  c.selectorB1 = 2;
  c.flagB2 = 1;
  c.frecuenciaC = 0x052A30;
  c.symbolRateC = 0x1AF4;
  c.modulacionC = 3;
  c.D = 7;
  c.F = 1;
  c.G = 2;
  c.H = 3;
  c.W = 200;
  c.Y = 0x0102;
  c.Z = 0x0304;
  c.AA = 0x0506;
  c.frecuenciaI = 75375;
  c.nivelJ = 36;
  c.K = 100;
  c.L = 8;
  c.M = 50;
  c.N = 4;
  c.O = 3;
  c.P = 1;
  c.T = 1;
  c.Q = 1;
  c.R = 0;
  c.S = 1;
  c.U = 5;
  c.X = 2;
  c.V = 3;
  struct Caso {
    uint8_t codigo;
    Marca primera;
    std::vector<uint8_t> esperado;
  };
  const Caso casos[] = {
      {0x01, mFrecuenciaA, {0x01, 0x04, 0x74, 27, 0x01, 0xF4}},
      {0x01, mFrecuenciaB, {0x01, 851 >> 4, uint8_t((851 << 4) | 1), 2, 1, 0}},
      {0x01, mFrecuenciaC, {0x01, 0x05, 0x2A, 0x30, uint8_t(0x1A | (1 << 5)), 0xF4}},
      {0x04, mD, {0x04, 7}},
      {0x06, mF, {0x06, 1, 2, 0, 3}},
      {0x11, mW, {0x11, 200}},
      {0x15, mY, {0x15, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
      {0x07, mFrecuenciaI, {0x07, 753 >> 4, uint8_t((753 << 4) | 3)}},
      {0x0C, mN, {0x0C, 4}},
      {0x0D, mO, {0x0D, 3}},
      {0x0E, mP, {0x0E, 1}},
      {0x25, mT, {0x25, 1}},
      {0x26, mQ, {0x26, 1}},
      {0x1E, mR, {0x1E, 5}},
      {0x0F, mU, {0x0F, 5}},
      {0x18, mX, {0x18, 2}},
      {0x10, mV, {0x10, 3}},
      {0x08, mNivelJ, {0x08, 10}},
      {0x0B, mM, {0x0B, 50}},
      {0x09, mK, {0x09, 100}},
      {0x0A, mL, {0x0A, 8}},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(int(k.codigo));
    const Parametro* p = buscaParametro(k.codigo, k.primera);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(datosParametro(*p, c), k.esperado);
  }
}

// The mode selects which value bytes carry data. Mode 0 and the unknown mode 7 send zeros, 1 sends
// E1 and E2, 2 sends E1 only, and 3 sends E2 as the low byte of a 16-bit value.
TEST(Rvz620Peticiones, ModeEFillsItsValueBytesByMode) {
  const Parametro* p = buscaParametro(0x05, mModoE);
  ASSERT_NE(p, nullptr);
  struct Caso {
    uint32_t modo;
    std::vector<uint8_t> esperado;
  };
  for (const Caso& k : {Caso{0, {0x05, 0, 0, 0}}, Caso{1, {0x05, 1, 0x12, 0x34}}, Caso{2, {0x05, 2, 0x12, 0}},
                        Caso{3, {0x05, 3, 0x00, 0x34}}, Caso{7, {0x05, 7, 0, 0}}}) {
    Configuracion c;
    c.modoE = k.modo;
    c.E1 = 0x12;
    c.E2 = 0x34;
    EXPECT_EQ(datosParametro(*p, c), k.esperado) << k.modo;
  }
}

TEST(Rvz620Peticiones, ModulationAndOrderRequests) {
  const Parametro* p = buscaParametro(0x01, mFrecuenciaC);
  ASSERT_NE(p, nullptr);
  // This maps the stored modulation to the value sent: stored 1 goes out as 3 and stored 5 as 2.
  // Decoding byte 9 must invert this map, which the round trip checks.
  const uint8_t enviado[6] = {0, 3, 4, 1, 5, 2};
  for (uint8_t m = 0; m < 6; ++m) {
    Configuracion c;
    c.modulacionC = m;
    // Sent and read back, each stored value comes back as itself.
    const std::vector<uint8_t> d = datosParametro(*p, c);
    EXPECT_EQ(d[4] >> 5, enviado[m]);
    Registro reg(datos({{9, d[4]}}));
    Configuracion leida;
    decodificaConfiguracion(reg.r(), false, 0, leida);
    EXPECT_EQ(leida.modulacionC, m);
  }

  const uint8_t clave[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The mode byte follows code 0x19. SW (mode 2) sends 6 key bytes, ID (mode 0) sends 7 and ESW
  // (mode 1) sends 8.
  EXPECT_EQ(datosBiss(mBissSW, clave), (std::vector<uint8_t>{0x19, 2, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(datosBiss(mBissID, clave), (std::vector<uint8_t>{0x19, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(datosBiss(mBissESW, clave), (std::vector<uint8_t>{0x19, 1, 1, 2, 3, 4, 5, 6, 7, 8}));

  uint8_t orden[11] = {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The first byte of the order is the mode. Mode 2 sends the next 6 bytes, mode 3 the next 10 and
  // mode 1 none, each after 0x22 and a 0.
  EXPECT_EQ(datosSintonia(orden), (std::vector<uint8_t>{0x22, 0, 2, 1, 2, 3, 4, 5, 6}));
  orden[0] = 3;
  EXPECT_EQ(datosSintonia(orden), (std::vector<uint8_t>{0x22, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  orden[0] = 1;
  EXPECT_EQ(datosSintonia(orden), (std::vector<uint8_t>{0x22, 0, 1}));

  // The flag is followed by both 16-bit values in big-endian order.
  EXPECT_EQ(datosPPV(1, 0x1234, 0x0506), (std::vector<uint8_t>{0x23, 1, 0x12, 0x34, 0x05, 0x06}));
}

TEST(Rvz620Transferencia, PercentageIn64BitsAndOfAnEmptyPayload) {
  // The cases cover rounding down (99 of 100 is 99), a product that exceeds 32 bits, equal maxima
  // giving 100, and an empty payload counting as fully done.
  EXPECT_EQ(porcentajeTransferencia(253, 506), 50u);
  EXPECT_EQ(porcentajeTransferencia(99, 100), 99u);
  EXPECT_EQ(porcentajeTransferencia(50000000, 100000000), 50u);  // 5e9 in the product
  EXPECT_EQ(porcentajeTransferencia(0xFFFFFFFFu, 0xFFFFFFFFu), 100u);
  EXPECT_EQ(porcentajeTransferencia(0, 0), 100u);
}

}  // namespace
// Values taken from the database: a huge number is held at 64 bits, then
// its low 32 bits are taken (frequency C times 10 first, in unsigned).
TEST(Rvz620Tabla, ValuesTakenAreHeldAt64BitsThenCut) {
  using namespace norva_modules::rvz620;
  // A 20-digit number is held at the 64-bit maximum, and its low 32 bits are all ones. For
  // frequency C the maximum times 10 wraps to 2^64 - 10, whose low 32 bits are 0xFFFFFFF6.
  // 4294967301 is 2^32 + 5, so it cuts to 5.
  EXPECT_EQ(valorTomado(mFrecuenciaA, "99999999999999999999"), 0xFFFFFFFFu);
  EXPECT_EQ(valorTomado(mFrecuenciaC, "99999999999999999999"), 0xFFFFFFF6u);
  EXPECT_EQ(valorTomado(mFrecuenciaA, "-99999999999999999999"), 0u);
  EXPECT_EQ(valorTomado(mFrecuenciaA, "4294967301"), 5u);
  EXPECT_EQ(valorTomado(mFrecuenciaC, "12"), 120u);
  EXPECT_EQ(valorTomado(mFrecuenciaA, "abc"), 0u);
}

}  // namespace rvztest
