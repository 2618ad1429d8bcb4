/*
 * Checks the WUD module codec without a device: lookups in its attenuation and level tables, the
 * band search, reading the received frequency and the other configuration values from a
 * configuration answer, building the synthesiser bytes and command frames, the order of the steps
 * of a send, and how a changed variable sets parameters and per-command flags. Configuration
 * answers are message records whose data begin at frame byte 6, so frame byte b of a case is data
 * byte b - 6. The round-trip test ties encoder and decoder together: bytes built for commands 1
 * and 2 are placed where a module reports them and read back as the same frequencies.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tralun/modulos/wud_codec.h"
#include "trama_prueba.h"

using namespace norva_modules;
using prueba::Registro;

namespace {

// The command's first longitud bytes, code included.
std::vector<uint8_t> bytes(const OrdenModulo& o) { return std::vector<uint8_t>(o.datos, o.datos + o.longitud); }

// ---- tables ---------------------------------------------------------------

TEST(WudTablas, AttenuationLookups) {
  EXPECT_EQ(wud::indiceAtenuacionDeValor(200), 30u);  // 255 is the first >= 200
  EXPECT_EQ(wud::indiceAtenuacionDeValor(16), 0u);
  EXPECT_EQ(wud::indiceAtenuacionDeValor(17), 1u);
  EXPECT_EQ(wud::indiceAtenuacionDeValor(0), 0u);
  EXPECT_EQ(wud::indiceAtenuacionDeValor(198), 29u);
  // Values above the last entry, 255, also map to index 30.
  EXPECT_EQ(wud::indiceAtenuacionDeValor(256), 30u);
  EXPECT_EQ(wud::atenuacionDeIndice(0), 16);
  EXPECT_EQ(wud::atenuacionDeIndice(30), 255);
  // An index past the table gives the first entry, 16.
  EXPECT_EQ(wud::atenuacionDeIndice(31), 16);
  // Each index survives the round trip through its value.
  for (uint32_t i = 0; i < wud::kNumAtenuaciones; ++i)
    EXPECT_EQ(wud::indiceAtenuacionDeValor(wud::atenuacionDeIndice(i)), i);
}

TEST(WudTablas, LevelTableKeepsItsKnownCodesAndItsOrder) {
  const std::pair<uint32_t, uint32_t> conocidos[] = {
      {0, 65280}, {1, 41216}, {2, 40704}, {3, 40448}, {4, 39936}, {41, 7936}, {42, 6912},
      {43, 0},    {44, 7},    {45, 8},    {46, 10},   {47, 12},   {48, 13},   {49, 15},
      {50, 17},   {51, 19},   {52, 21},   {53, 24},   {100, 222}, {101, 224}, {102, 229},
      {103, 255}};
  for (auto [i, codigo] : conocidos) EXPECT_EQ(wud::kNiveles[i], codigo) << i;
  for (size_t i = 0; i < 42; ++i) {
    // Indexes 0..42 have a zero low byte and fall strictly; 43..103 rise strictly from 0, so the
    // two runs meet at index 43.
    EXPECT_EQ(wud::kNiveles[i] % 256, 0u) << i;
    EXPECT_GT(wud::kNiveles[i], wud::kNiveles[i + 1]) << i;
  }
  for (size_t i = 43; i < 103; ++i) EXPECT_LT(wud::kNiveles[i], wud::kNiveles[i + 1]) << i;
}

TEST(WudTablas, LevelLookups) {
  EXPECT_EQ(wud::indiceNivelDeCodigo(0), 43u);
  EXPECT_EQ(wud::indiceNivelDeCodigo(0x1234), 103u);  // found nowhere
  EXPECT_EQ(wud::indiceNivelDeCodigo(65280), 0u);
  EXPECT_EQ(wud::indiceNivelDeCodigo(24), 53u);
  for (uint32_t i = 0; i < wud::kNumNiveles; ++i)
    EXPECT_EQ(wud::indiceNivelDeCodigo(wud::nivelDeIndice(i)), i);
  // Index 104 lies past the table and gives kNiveles[0].
  EXPECT_EQ(wud::nivelDeIndice(104), 65280u);
}

TEST(WudTablas, StepsAndCorrections) {
  // Code 10 gives 2000; 0x8C masked is 12, which gives 500, and 14 gives 125.
  EXPECT_EQ(wud::pasoDeCodigo(10), 2000u);
  EXPECT_EQ(wud::pasoDeCodigo(0x8C), 500u);  // the code is taken & 0x1F
  EXPECT_EQ(wud::pasoDeCodigo(14), 125u);
  // pasoDeCodigo gives 0 for 15 and 9; the receive formula below uses 2000 for code 15 instead.
  EXPECT_EQ(wud::pasoDeCodigo(15), 0u);
  EXPECT_EQ(wud::pasoDeCodigo(9), 0u);
  // Corrections run from -500 to +500 in steps of 125, index 4 being 0.
  for (int32_t k = 0; k <= 8; ++k) EXPECT_EQ(wud::kCorrecciones[k], 125 * (k - 4));
  EXPECT_STREQ(wud::nombreModelo(0), "WUD-xxx");
  EXPECT_STREQ(wud::nombreModelo(1), "WUD-510");
  EXPECT_STREQ(wud::nombreModelo(2), "WUD-xxx");
}

TEST(WudTablas, BandSearch) {
  using wud::CodigoNivel;
  const struct {
    CodigoNivel guardado;
    uint32_t l;
    uint32_t indiceEsperado;  // 999: high byte 0, low byte 255
  } casos[] = {
      {{0, 255}, 0, 999},
      {{0, 255}, 1, 999},   // index 103 is beyond every bound
      {{0x9F, 0}, 0, 999},  // L = 0 always gives 0, 255
      {{0xA1, 0}, 1, 7},    // first high byte <= 0xA1 is index 1
      {{0xA0, 0}, 2, 12},   // index 2 (0x9F) + 10
      {{0x01, 0}, 3, 56},   // no high byte <= 1 before index 43
      {{0, 7}, 1, 50},      // first low byte >= 7 from 43 is index 44
      {{0, 0}, 1, 49},      // index 43 itself
      {{0, 224}, 1, 999},   // index 101 > 97
      {{0, 222}, 2, 999},   // index 100 > 93
      {{0, 222}, 3, 999},   // index 100 > 87
      {{0, 24}, 3, 66},     // index 53 + 13
      {{0, 23}, 2, 63},     // first low byte >= 23 is index 53
      {{0, 24}, 4, 999},    // L above 3
  };
  for (const auto& c : casos) {
    // From the cases, the found index moves up 6, 10 or 13 for L = 1, 2, 3; e.g. 0xA0 finds index
    // 2 and L = 2 gives 12, while 24 finds 53 and L = 3 gives 66.
    const CodigoNivel r = wud::buscaBanda(c.guardado, c.l);
    if (c.indiceEsperado == 999) {
      EXPECT_EQ(r.alto, 0u);
      EXPECT_EQ(r.bajo, 255u);
    } else {
      EXPECT_EQ(r.alto, (wud::kNiveles[c.indiceEsperado] >> 8) & 0xFF) << c.indiceEsperado;
      EXPECT_EQ(r.bajo, wud::kNiveles[c.indiceEsperado] & 0xFF) << c.indiceEsperado;
    }
  }
}

// ---- receive formulas -----------------------------------------------------

// A configuration answer of `n` data bytes with the given frame bytes.
Registro configuracion(unsigned n, std::initializer_list<std::pair<unsigned, uint8_t>> fijos) {
  // Unlisted data bytes are 0, and so is the record past them.
  return Registro::conBytes(n, fijos);
}

TEST(WudRecepcion, OlderFormula) {
  // Value 200, divider 100, step code 12, M = 0: 800000 - (50000 + 39000).
  const Registro entrada = configuracion(22, {{6, 0x00}, {7, 0xC8}, {9, 0x00}, {10, 0x64}, {11, 12}});
  // Firmware 259 takes this formula, 260 the newer one below; high byte first, 0x00C8 is 200 and
  // 0x0064 is 100: 200 * 4000 - (100 * 500 + 39000) = 711000, and with M = 1, 800000 - (50000 +
  // 36000) = 714000.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(entrada.data()), false, 259, 0), 711000u);
  // M = 1 uses the offset 36000.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(entrada.data()), false, 259, 1), 714000u);
  // Step code 15 is outside the table: 2000.
  const Registro codigo15 = configuracion(22, {{6, 0x00}, {7, 0xC8}, {9, 0x00}, {10, 0x64}, {11, 15}});
  // 800000 - (100 * 2000 + 39000) = 561000.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(codigo15.data()), false, 259, 0), 561000u);
  // Output: set 2 unless byte 25 is 1.
  const Registro salida = configuracion(22, {{15, 0x00}, {16, 0xC8}, {12, 0x00}, {13, 0x64}, {14, 12}});
  // The output set is laid out apart from the input set: divider at bytes 12..13, step code at 14,
  // value at 15..16; the same numbers give 711000.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(salida.data()), true, 259, 0), 711000u);
  const Registro salida1 =
      configuracion(22, {{6, 0x00}, {7, 0xC8}, {9, 0x00}, {10, 0x64}, {11, 12}, {25, 1}});
  // With byte 25 at 1 the output is read from bytes 6..11, so again 711000.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(salida1.data()), true, 259, 0), 711000u);
  // Out of range (and negative) results become 45250.
  const Registro negativo = configuracion(22, {{6, 0x00}, {7, 0x01}, {9, 0x10}, {10, 0x00}, {11, 10}});
  // 1 * 4000 - (0x1000 * 2000 + 39000) = 4000 - 8231000, below zero.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(negativo.data()), false, 259, 0), 45250u);
}

TEST(WudRecepcion, NewerFormula) {
  // 250 * 6765 - 1220000 = 471250 with M = 0.
  const Registro r = configuracion(22, {{6, 0x1A}, {7, 0x6D}, {8, 0x8D}, {9, 0x24}, {10, 0xE8}, {26, 4}});
  // 0x1A6D is 6765 and 0x8D masked is 13, the code of the 250 step; 250 * 6765 = 1691250.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(r.data()), false, 260, 0), 471250u);
  // N = 125 * (9440 + 4 - 0) = 1180500 with M = 0 adds 500.
  const Registro mas = configuracion(22, {{6, 0x1A}, {7, 0x6D}, {9, 0x24}, {10, 0xE0}, {26, 0}});
  // Byte 8 is 0 here and bytes 9..10 hold 0x24E0 = 9440; the result is 500 above the case before.
  EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(mas.data()), false, 260, 0), 471750u);
  // M = 1: step by step code 10, 11, 12.
  const struct {
    uint8_t codigo;
    uint16_t valor;
    uint32_t f;
  } casos[] = {{0xCA, 846, 472000}, {0xCB, 1691, 471000}, {0xCC, 3383, 471500}};
  for (const auto& c : casos) {
    const Registro m1 = configuracion(
        22, {{6, uint8_t(c.valor >> 8)}, {7, uint8_t(c.valor & 0xFF)}, {8, c.codigo}, {26, 4}});
    EXPECT_EQ(wud::frecuenciaRecibida(RespuestaTrama(m1.data()), false, 300, 1), c.f);
  }
}

TEST(WudConfiguracion, ValuesKLAndTheLongConfiguration) {
  wud::Parametros p;
  p.firmware = 259;
  const Registro corta = configuracion(19, {{18, 200}, {19, 1}, {20, 1}, {22, 0}, {23, 24}, {24, 2}});
  wud::decodificaConfiguracion(RespuestaTrama(corta.data()), p);
  // 19 data bytes make the short configuration: J, K and L keep their defaults 0, 4, 0.
  EXPECT_FALSE(p.configuracionLarga);
  EXPECT_EQ(p.valorJ, 0u);
  EXPECT_EQ(p.valorK, 4u);
  EXPECT_EQ(p.valorL, 0u);
  // Byte 18 = 200 goes through the attenuation lookup to index 30, and bytes 22..23, 0x0018 = 24,
  // to level index 53.
  EXPECT_EQ(p.indiceAtenuacion, 30u);
  EXPECT_EQ(p.indiceNivel, 53u);
  EXPECT_EQ(p.valorG, 1u);
  EXPECT_EQ(p.valorH, 1u);
  EXPECT_EQ(p.valorI, 0u);

  const struct {
    uint32_t firmware;
    uint8_t b25, b26, b27;
    uint32_t j, k, l;
  } casos[] = {
      {259, 1, 6, 3, 1, 4, 0},  // K and L not taken before 260 / 262
      {260, 1, 6, 3, 1, 6, 0},  // K from 260
      {261, 2, 9, 3, 0, 4, 0},  // K above 8 gives 4; J above 1 gives 0
      {262, 0, 8, 3, 0, 8, 3},  // L from 262
      {262, 0, 0, 4, 0, 0, 0},  // L above 3 gives 0
  };
  for (const auto& c : casos) {
    wud::Parametros q;
    q.firmware = c.firmware;
    // Bytes 25, 26 and 27 give J, K and L in the 22-byte configuration.
    const Registro larga = configuracion(22, {{25, c.b25}, {26, c.b26}, {27, c.b27}});
    wud::decodificaConfiguracion(RespuestaTrama(larga.data()), q);
    EXPECT_TRUE(q.configuracionLarga);
    EXPECT_EQ(q.valorJ, c.j) << c.firmware;
    EXPECT_EQ(q.valorK, c.k) << c.firmware;
    EXPECT_EQ(q.valorL, c.l) << c.firmware;
  }
}

TEST(WudConfiguracion, ShortAnswerOnAReusedRecordDoesNotPublishStaleBytes) {
  // 19 data bytes over a record that still holds 1s from a longer frame:
  // bytes 25..27 do not belong to this answer.
  wud::Parametros p;
  p.firmware = 262;
  const Registro r = Registro::conDatos(std::vector<uint8_t>(19, 0), 1);
  wud::decodificaConfiguracion(RespuestaTrama(r.data()), p);
  EXPECT_EQ(p.valorJ, 0u);
  EXPECT_EQ(p.valorK, 4u);
  EXPECT_EQ(p.valorL, 0u);
  // The 19-byte length marks it short even though bytes 25..27 hold 1.
  EXPECT_FALSE(p.configuracionLarga);
}

// ---- synthesiser bytes ----------------------------------------------------

TEST(WudSintetizador, WorkedExamples) {
  wud::Parametros p;
  p.frecuenciaEntrada = 471250;
  p.valorG = 1;
  p.firmware = 259;
  // Command code 1, then six synthesiser bytes.
  EXPECT_EQ(bytes(wud::orden(1, p)), (std::vector<uint8_t>{1, 0x01, 0xA7, 0xA9, 0x12, 0x83, 0x8D}));

  p.valorG = 0;
  p.valorK = 4;
  p.firmware = 260;
  // The bytes the newer receive formula turns back into 471250: 0x1A6D = 6765 at code 0x8D, then
  // 0x24E8, and 0x8E.
  EXPECT_EQ(bytes(wud::orden(1, p)), (std::vector<uint8_t>{1, 0x1A, 0x6D, 0x8D, 0x24, 0xE8, 0x8E}));
}

TEST(WudSintetizador, OlderFirmwareOutputAndBand) {
  wud::Parametros p;
  p.firmware = 100;
  p.valorG = 0;
  p.frecuenciaSalida = 175000;  // <= 180000: band 0x89
  // n = 1391000 / 4000 = 347, r = 3000, D = 1216000 - 39000 - 3000 = 1174000,
  // step 2000 (code 10), Q = 587.
  EXPECT_EQ(bytes(wud::orden(2, p)), (std::vector<uint8_t>{2, 0x02, 0x4B, 0x8A, 0x01, 0x5B, 0x89}));
}

TEST(WudSintetizador, NewerFirmwareHalfStepAndOutput) {
  wud::Parametros p;
  p.firmware = 300;
  p.valorG = 1;
  p.valorK = 4;
  p.frecuenciaEntrada = 471500;
  p.frecuenciaSalida = 500500;
  // Both on 500: F' = 471000, step 1000 (0xCB), n = 1691, P = 4 + 9463.
  EXPECT_EQ(bytes(wud::orden(1, p)), (std::vector<uint8_t>{1, 0x06, 0x9B, 0xCB, 0x24, 0xFB, 0x8E}));
  // Output: 9471, 0x8E, then n of F' = 500000 (step 2000, 0xCA): 860.
  EXPECT_EQ(bytes(wud::orden(2, p)), (std::vector<uint8_t>{2, 0x24, 0xFF, 0x8E, 0x03, 0x5C, 0xCA}));
  // Without the half-step P = K + 9467.
  p.frecuenciaSalida = 500000;
  p.valorK = 0;
  // Input 471500 at code 0xCC, step 500: 0x0D37 = 3383, and P = 0 + 9467 = 0x24FB.
  EXPECT_EQ(bytes(wud::orden(1, p)), (std::vector<uint8_t>{1, 0x0D, 0x37, 0xCC, 0x24, 0xFB, 0x8E}));
  // Value J set: the output carries 4440 and 0x8C.
  p.valorJ = 1;
  p.valorG = 0;
  // 0x1158 = 4440.
  EXPECT_EQ(bytes(wud::orden(2, p)), (std::vector<uint8_t>{2, 0x24, 0xE8, 0x8E, 0x11, 0x58, 0x8C}));
}

// A module puts the synthesiser bytes of commands 1 and 2 into bytes 6..11 and
// 12..17 of its configuration answer; reading them back gives the frequency.
TEST(WudSintetizador, SentBytesReadBackAsTheSameFrequency) {
  const struct {
    uint32_t firmware, g, rejilla;
  } familias[] = {{259, 0, 125}, {259, 1, 125}, {262, 0, 250}, {262, 1, 500}};
  // The grid step depends on firmware and G; f moves 7 steps at a time, an odd count, so it lands
  // on even and odd multiples of the grid in turn.
  for (const auto& fam : familias) {
    int probadas = 0;
    // Output 931000 - f: with G = 1 both are on 500 (half-step) or neither.
    for (uint32_t f = 45500; f <= 885250; f += fam.rejilla * 7) {
      wud::Parametros p;
      p.firmware = fam.firmware;
      p.valorG = fam.g;
      p.frecuenciaEntrada = f;
      p.frecuenciaSalida = 931000 - f;
      // Outputs above the maximum are skipped rather than encoded.
      if (p.frecuenciaSalida > wud::kFrecuenciaMaxima) continue;
      ASSERT_TRUE(wud::frecuenciaEnRejilla(f, fam.firmware, fam.g));
      std::vector<uint8_t> datos(22, 0);
      const auto e = wud::bytesSintetizador(p, false);
      const auto s = wud::bytesSintetizador(p, true);
      std::copy(e.begin(), e.end(), datos.begin());      // frame bytes 6..11
      std::copy(s.begin(), s.end(), datos.begin() + 6);  // frame bytes 12..17
      // Frame byte 20 is set to G and byte 26 to K = 4 for the decoder.
      datos[20 - 6] = uint8_t(fam.g);
      datos[26 - 6] = 4;
      const Registro r = Registro::conDatos(datos);
      wud::Parametros leido;
      leido.firmware = fam.firmware;
      wud::decodificaConfiguracion(RespuestaTrama(r.data()), leido);
      ASSERT_EQ(leido.frecuenciaEntrada, p.frecuenciaEntrada) << fam.firmware << "/" << fam.g;
      ASSERT_EQ(leido.frecuenciaSalida, p.frecuenciaSalida) << fam.firmware << "/" << fam.g;
      ++probadas;
    }
    // More than 100 frequencies per family, so a loop that skipped most points would fail.
    EXPECT_GT(probadas, 100);
  }
}

TEST(WudSintetizador, GridOfEachFirmware) {
  EXPECT_TRUE(wud::frecuenciaEnRejilla(471125, 259, 1));
  EXPECT_FALSE(wud::frecuenciaEnRejilla(471100, 259, 0));
  EXPECT_TRUE(wud::frecuenciaEnRejilla(471250, 260, 0));
  EXPECT_FALSE(wud::frecuenciaEnRejilla(471125, 260, 0));
  EXPECT_FALSE(wud::frecuenciaEnRejilla(471250, 260, 1));
  // 259 takes 125 steps (471125 yes, 471100 no); 260 takes 250 steps with G = 0 and only 500 steps
  // with G = 1.
  EXPECT_TRUE(wud::frecuenciaEnRejilla(471500, 260, 1));
}

// ---- commands and the order of a send -------------------------------------

TEST(WudOrdenes, EveryCommandsBytesAndTimeout) {
  wud::Parametros p;
  p.firmware = 262;
  p.valorI = 1;
  p.indiceAtenuacion = 2;
  p.indiceNivel = 1;
  p.valorL = 2;
  p.nivelGuardado = {0x9F, 0x00};
  p.valorJ = 1;
  p.valorK = 7;
  p.valorG = 0;
  p.valorH = 1;
  const struct {
    uint8_t codigo;
    std::vector<uint8_t> datos;
    unsigned timeout;
  } casos[] = {
      {9, {9, 1}, 20000},           {3, {3, 34}, 10000},   {15, {15, 0xA1, 0x00}, 10000},
      {19, {19, 2, 0x9F, 0x00}, 20000}, {16, {16, 1}, 20000}, {18, {18, 7}, 20000},
      {5, {5, 0}, 20000},           {4, {4, 1}, 20000},
  };
  for (const auto& c : casos) {
    const OrdenModulo o = wud::orden(c.codigo, p);
    // Command 3 sends the attenuation of index 2, 34; 15 the level code of index 1, 0xA100, high
    // byte first; 19 the value L, then the saved level; 18 the value K.
    EXPECT_EQ(bytes(o), c.datos) << int(c.codigo);
    // Commands 3 and 15 allow 10000 ms, the others 20000.
    EXPECT_EQ(o.timeoutMs, c.timeout) << int(c.codigo);
  }
  // Commands 1 and 2 are the code plus six synthesiser bytes.
  EXPECT_EQ(wud::orden(1, p).longitud, 7);
  EXPECT_EQ(wud::orden(2, p).longitud, 7);
  EXPECT_EQ(wud::orden(2, p).timeoutMs, 20000u);
}

// The command codes of the steps, in order.
std::vector<uint8_t> codigos(const std::vector<wud::Paso>& pasos) {
  std::vector<uint8_t> c;
  for (const auto& p : pasos) c.push_back(p.codigo);
  return c;
}

TEST(WudOrdenes, HeadsAndTail) {
  const struct {
    std::vector<uint8_t> cambiados;
    std::vector<uint8_t> pasos;
  } casos[] = {
      {{}, {}},
      {{3}, {9, 3, 15, 1, 18, 5, 4, 18}},
      {{15, 2}, {9, 3, 15, 1, 18, 5, 4, 18}},  // head A; command 2 waits
      {{4}, {0, 19, 16, 2, 1, 18, 5, 4, 18}},  // head B: identification re-read first
      {{19}, {0, 19, 16, 2, 1, 18, 5, 4, 18}},
  };
  for (const auto& c : casos) {
    wud::Cambios cambios{};
    // Cambios is indexed by command code.
    for (uint8_t k : c.cambiados) cambios[k] = true;
    // Nothing changed sends nothing; both heads end in the tail 1, 18, 5, 4, 18, and head B starts
    // with command 0 before 19, 16 and 2.
    EXPECT_EQ(codigos(wud::pasosEnvio(cambios)), c.pasos);
  }
  wud::Parametros p;
  p.firmware = 259;
  EXPECT_FALSE(wud::condicionCumplida(wud::Condicion::firmware260, p));
  p.firmware = 260;
  EXPECT_TRUE(wud::condicionCumplida(wud::Condicion::firmware260, p));
  // 260 does not meet the 262 condition; the long-configuration condition follows the flag alone.
  EXPECT_FALSE(wud::condicionCumplida(wud::Condicion::firmware262, p));
  EXPECT_FALSE(wud::condicionCumplida(wud::Condicion::configuracionLarga, p));
  p.configuracionLarga = true;
  EXPECT_TRUE(wud::condicionCumplida(wud::Condicion::configuracionLarga, p));
}

// ---- changed variables ----------------------------------------------------

std::vector<uint8_t> banderas(const wud::Cambios& c) {
  // The flagged command codes, ascending.
  std::vector<uint8_t> r;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i]) r.push_back(uint8_t(i));
  return r;
}

TEST(WudCambios, FlagsOfEachVariable) {
  const struct {
    const char* variable;
    const char* valor;
    uint32_t firmware;
    std::vector<uint8_t> flags;
  } casos[] = {
      {"WUD_14", "50000", 259, {2}},     {"WUD_22", "5", 259, {1, 2}},
      {"WUD_22", "5", 260, {1, 2, 18}},  {"WUD_15", "3", 262, {3}},
      {"WUD_9", "50000", 259, {1}},      {"WUD_10", "1", 259, {1, 2, 5}},
      {"WUD_11", "1", 259, {4}},         {"WUD_12", "1", 259, {9}},
      {"WUD_13", "7", 259, {15}},        {"WUD_4", "1", 259, {2, 16}},
      {"WUD_23", "2", 259, {19}},
  };
  for (const auto& c : casos) {
    wud::Parametros p;
    p.firmware = c.firmware;
    wud::Cambios cambios{};
    // From a fresh Parametros each value is new, so each change reports cambiada; WUD_22 also
    // flags command 18, which carries K, only from firmware 260.
    EXPECT_EQ(wud::aplicaCambio(p, cambios, c.variable, c.valor), wud::Resultado::cambiada) << c.variable;
    EXPECT_EQ(banderas(cambios), c.flags) << c.variable;
  }
}

TEST(WudCambios, SameValueUnknownAndRefused) {
  wud::Parametros p;
  p.firmware = 260;
  p.frecuenciaSalida = 500000;
  wud::Cambios cambios{};
  // WUD_14 is in tens: 50000 is the 500000 already in frecuenciaSalida.
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_14", "50000"), wud::Resultado::igual);
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_99", "1"), wud::Resultado::desconocida);
  // A correction beyond its table, frequencies off the grid.
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_22", "9"), wud::Resultado::rechazada);
  // The correction index must lie in 0..8, the range of kCorrecciones.
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_22", "-1"), wud::Resultado::rechazada);
  // 47130 is 471300, off the 250 grid of firmware 260; 47112 below is 471120.
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_14", "47130"), wud::Resultado::rechazada);
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_9", "47112"), wud::Resultado::rechazada);
  EXPECT_EQ(banderas(cambios), std::vector<uint8_t>{});
  EXPECT_EQ(p.valorK, 4u);
  // Refused changes set no flag and leave the parameters as they were.
  EXPECT_EQ(p.frecuenciaSalida, 500000u);
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_22", "8"), wud::Resultado::cambiada);
  EXPECT_EQ(wud::aplicaCambio(p, cambios, "WUD_9", "47125"), wud::Resultado::cambiada);
  // 47125 becomes 471250.
  EXPECT_EQ(p.frecuenciaEntrada, 471250u);
}

TEST(WudCambios, FurtherEffects) {
  // Input copied to the output with a long configuration and J = 1.
  wud::Parametros p;
  p.configuracionLarga = true;
  p.valorJ = 1;
  wud::Cambios cambios{};
  wud::aplicaCambio(p, cambios, "WUD_9", "60000");
  // 60000 is 600000, copied to the output, and both commands 1 and 2 are flagged.
  EXPECT_EQ(p.frecuenciaSalida, 600000u);
  EXPECT_EQ(banderas(cambios), (std::vector<uint8_t>{1, 2}));

  // Not with J = 0.
  wud::Parametros q;
  q.configuracionLarga = true;
  wud::Cambios c2{};
  wud::aplicaCambio(q, c2, "WUD_9", "60000");
  // The output is left at kFrecuenciaMinima instead of taking 600000.
  EXPECT_EQ(q.frecuenciaSalida, wud::kFrecuenciaMinima);

  // G to 1 lowers frequencies off the 500 kHz grid by 250 kHz.
  wud::Parametros g;
  g.frecuenciaEntrada = 471250;
  g.frecuenciaSalida = 500000;
  wud::Cambios c3{};
  wud::aplicaCambio(g, c3, "WUD_10", "1");
  EXPECT_EQ(g.frecuenciaEntrada, 471000u);
  // 471250 becomes 471000; 500000 is already on the 500 grid and stays.
  EXPECT_EQ(g.frecuenciaSalida, 500000u);
}

TEST(WudCambios, ValueLIsResetByTheMarkedVariablesFrom262) {
  const struct {
    const char* variable;
    const char* valor;
    uint32_t firmware;
    bool reset;
  } casos[] = {
      {"WUD_14", "50000", 262, true}, {"WUD_22", "3", 262, true},  {"WUD_9", "50000", 262, true},
      {"WUD_10", "1", 262, true},     {"WUD_12", "1", 262, true},  {"WUD_4", "1", 262, true},
      {"WUD_15", "3", 262, false},    {"WUD_11", "1", 262, false}, {"WUD_13", "3", 262, false},
      {"WUD_14", "50000", 261, false},
  };
  for (const auto& c : casos) {
    wud::Parametros p;
    p.firmware = c.firmware;
    p.valorL = 2;
    wud::Cambios cambios{};
    wud::aplicaCambio(p, cambios, c.variable, c.valor);
    EXPECT_EQ(p.valorL, c.reset ? 0u : 2u) << c.variable << " " << c.firmware;
    // Command 19, which carries L, is flagged exactly when L is reset.
    EXPECT_EQ(cambios[19], c.reset) << c.variable << " " << c.firmware;
  }
}

}  // namespace

// Values are read with overflow checks: beyond the 32-bit fields they are
// refused, the same on the board (32-bit long) as on a PC; up to 2^32-1 they
// keep their meaning.
TEST(WudCambios, NumbersBeyondThirtyTwoBitsAreRefusedEverywhere) {
  const struct {
    const char* variable;
    const char* valor;
    wud::Resultado esperado;
  } casos[] = {
      {"WUD_15", "2147483647", wud::Resultado::cambiada},
      {"WUD_15", "2147483648", wud::Resultado::cambiada},  // read alike on the board now
      {"WUD_15", "4294967295", wud::Resultado::cambiada},
      {"WUD_15", "4294967296", wud::Resultado::rechazada},
      {"WUD_15", "-2147483649", wud::Resultado::rechazada},
      {"WUD_15", "99999999999999999999", wud::Resultado::rechazada},
      // The value of the fuzzer's input that overflowed `leido * 10`.
      {"WUD_14", "922337203685477580", wud::Resultado::rechazada},
      {"WUD_14", "9223372036854775807", wud::Resultado::rechazada},
      {"WUD_14", "-9223372036854775808", wud::Resultado::rechazada},
  };
  for (const auto& c : casos) {
    wud::Parametros p;
    p.firmware = 262;
    wud::Cambios cambios{};
    // Each case runs on firmware 262 from a fresh Parametros, so any accepted value is new.
    EXPECT_EQ(wud::aplicaCambio(p, cambios, c.variable, c.valor), c.esperado) << c.variable << " " << c.valor;
  }
  // A value above 2^31-1 is stored as its 32-bit value.
  wud::Parametros p;
  p.firmware = 262;
  wud::Cambios cambios{};
  ASSERT_EQ(wud::aplicaCambio(p, cambios, "WUD_15", "3000000000"), wud::Resultado::cambiada);
  wud::Parametros q = p;
  // The same text again reports igual, so the stored value compares equal to the one read again.
  EXPECT_EQ(wud::aplicaCambio(q, cambios, "WUD_15", "3000000000"), wud::Resultado::igual);
}
