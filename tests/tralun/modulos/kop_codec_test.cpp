/*
 * Checks the KOP codec with no bus or database: frequency decoding and encoding with a range that
 * depends on the model index, configuration decoding that zeroes out-of-range bytes,
 * identification and status decoding, catalogue lookups, grouping of changed commands and the
 * bytes and timeouts of each command. Answer frames are built with prueba::Registro::conDatos and
 * read through RespuestaTrama, the same way the daemon reads bus records.
 */
#include <gtest/gtest.h>

#include "tralun/modulos/kop_codec.h"
#include "trama_prueba.h"

using namespace norva_modules;
using prueba::Registro;

namespace {

// Two frame bytes, the model index whose range applies, and the frequency the decoder must return.
struct CasoFrecuencia {
  uint8_t b6, b7;
  uint32_t modelo;
  uint32_t esperado;
};

// A value outside the range becomes the model's lower bound: 4500 for the general range (up to
// 85525) and 1325 for index 3, KOP-QWT, whose range ends at 5925. The same two bytes give 12550
// under index 0 or 7 and 1325 under index 3.
TEST(KopFrecuencia, DecodesAndClampsToTheModelsLowerBound) {
  const CasoFrecuencia casos[] = {
      {0x07, 0xD2, 0, 12550},  // h = 125, q = 2
      {0x00, 0xD0, 3, 1325},   // 1300 below the KOP-QWT range
      {0x38, 0x40, 0, 4500},   // 90000 above the range
      {0x02, 0x50, 0, 4500},   // 3700 below the range
      {0x35, 0x71, 0, 85525},  // upper bound kept
      {0x03, 0xB1, 3, 5925},   // upper bound of model 3 kept
      {0x03, 0xB2, 3, 1325},   // 5950 above it
      {0x07, 0xD2, 3, 1325},   // 12550 is outside the KOP-QWT range
      {0x07, 0xD2, 7, 12550},  // other indexes use the general range
  };
  for (const auto& c : casos)
    EXPECT_EQ(kop::decodificaFrecuencia(c.b6, c.b7, c.modelo), c.esperado)
        << int(c.b6) << " " << int(c.b7) << " model " << c.modelo;
}

// The round trip uses model 0, so every step of 25 across the general range must survive it.
// ASSERT stops at the first mismatch, so a failure names a single frequency.
TEST(KopFrecuencia, EncodingIsTheInverseOfDecodingOnTheGrid) {
  EXPECT_EQ(kop::codificaFrecuencia(12550), 0x07D2);
  for (uint32_t f = 4500; f <= 85525; f += 25) {
    const uint16_t w = kop::codificaFrecuencia(f);
    ASSERT_EQ(kop::decodificaFrecuencia(uint8_t(w >> 8), uint8_t(w & 0xFF), 0), f);
  }
}

// The same Valores is decoded twice, so the zeros after the second frame prove the decoder
// overwrote the in-range values of the first. Only kKOP_17 has no range and keeps 255.
TEST(KopConfiguracion, TakesEachParameterFromItsByteAndZeroesOutOfRange) {
  // byte:                 6     7     8   9  10  11  12  13  14   15  16  17  18
  const Registro enRango =
      Registro::conDatos({0x07, 0xD2, 25, 4, 200, 9, 2, 30, 0, 128, 2, 1, 1});
  kop::Valores v{};
  kop::decodificaConfiguracion(RespuestaTrama(enRango.data()), 0, true, v);
  EXPECT_EQ(v[kop::kKOP_10], 12550u);
  EXPECT_EQ(v[kop::kKOP_12], 25u);
  EXPECT_EQ(v[kop::kKOP_16], 4u);
  EXPECT_EQ(v[kop::kKOP_17], 200u);
  EXPECT_EQ(v[kop::kKOP_18], 9u);
  EXPECT_EQ(v[kop::kKOP_19], 2u);
  EXPECT_EQ(v[kop::kKOP_20], 30u);
  EXPECT_EQ(v[kop::kKOP_21], 0u);
  EXPECT_EQ(v[kop::kKOP_14], 128u);
  EXPECT_EQ(v[kop::kKOP_15], 2u);
  EXPECT_EQ(v[kop::kKOP_11], 1u);
  EXPECT_EQ(v[kop::kKOP_13], 1u);

  const Registro fuera =
      Registro::conDatos({0x07, 0xD2, 26, 5, 255, 10, 3, 31, 31, 129, 3, 3, 2});
  kop::decodificaConfiguracion(RespuestaTrama(fuera.data()), 0, true, v);
  EXPECT_EQ(v[kop::kKOP_17], 255u);  // any byte is accepted
  // Each failing index is reported by its variable name from the parameter table.
  for (size_t i : {kop::kKOP_12, kop::kKOP_16, kop::kKOP_18, kop::kKOP_19, kop::kKOP_20,
                   kop::kKOP_21, kop::kKOP_14, kop::kKOP_15, kop::kKOP_11, kop::kKOP_13})
    EXPECT_EQ(v[i], 0u) << kop::parametros()[i].variable;
}

// With flag C false, kKOP_19 keeps the 1 set beforehand even though byte 12 holds 2; with it true,
// byte 12 is taken.
TEST(KopConfiguracion, Byte12IsTakenOnlyWithFlagC) {
  const Registro r = Registro::conDatos({0x07, 0xD2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0});
  kop::Valores v{};
  v[kop::kKOP_19] = 1;
  kop::decodificaConfiguracion(RespuestaTrama(r.data()), 0, false, v);
  EXPECT_EQ(v[kop::kKOP_19], 1u);
  kop::decodificaConfiguracion(RespuestaTrama(r.data()), 0, true, v);
  EXPECT_EQ(v[kop::kKOP_19], 2u);
}

// Filling every value with 7 first shows that a short answer writes 0 to each parameter except the
// frequency, rather than leaving it alone.
TEST(KopConfiguracion, ShortAnswerOnAReusedRecordDoesNotPublishStaleBytes) {
  // Only the frequency arrives; the record still holds 1s from an older frame.
  const Registro r = Registro::conDatos({0x07, 0xD2}, 1);
  kop::Valores v{};
  v.fill(7);
  kop::decodificaConfiguracion(RespuestaTrama(r.data()), 0, true, v);
  EXPECT_EQ(v[kop::kKOP_10], 12550u);
  for (size_t i = 1; i < kop::kNumParametros; ++i) EXPECT_EQ(v[i], 0u) << kop::parametros()[i].variable;
}

// Each serial nibble is written as '0' plus its value, so nibble A becomes ':'. The second frame
// shows model index 4 falling back to 0 and values of 2 for A, B and C read as false, 0 and false.
TEST(KopIdentificacion, DecodesSerialNibblesAndNormalisesValues) {
  // kind, model 00 02, fw 01 03, v2 00 07, serial 12 34 56 78 9A, A, B, C
  const Registro r = Registro::conDatos(
      {8, 0x00, 0x02, 0x01, 0x03, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78, 0x9A, 1, 1, 1});
  const kop::Identificacion id = kop::decodificaIdentificacion(RespuestaTrama(r.data()));
  EXPECT_EQ(id.tipoModulo, 8u);
  EXPECT_EQ(id.indiceModelo, 2u);
  EXPECT_EQ(id.firmware, 0x0103u);
  EXPECT_EQ(id.version2, 7u);
  EXPECT_EQ(id.numSerie, "123456789:");  // nibble A written as '0' + 10
  EXPECT_TRUE(id.flagA);
  EXPECT_EQ(id.valorB, 1u);
  EXPECT_TRUE(id.flagC);

  const Registro otro = Registro::conDatos(
      {8, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 2, 2, 2});
  const kop::Identificacion id2 = kop::decodificaIdentificacion(RespuestaTrama(otro.data()));
  EXPECT_EQ(id2.indiceModelo, 0u);
  EXPECT_EQ(id2.numSerie, "0000000000");
  EXPECT_FALSE(id2.flagA);
  EXPECT_EQ(id2.valorB, 0u);
  EXPECT_FALSE(id2.flagC);
}

// A status byte of 3 reads as 0, while 2 is kept.
TEST(KopEstado, StatusCAboveTwoIsZero) {
  const Registro r = Registro::conDatos({0x11, 0x22, 3});
  const kop::Estado e = kop::decodificaEstado(RespuestaTrama(r.data()));
  EXPECT_EQ(e.byte1, 0x11u);
  EXPECT_EQ(e.byte2, 0x22u);
  EXPECT_EQ(e.statusC, 0u);
  EXPECT_EQ(kop::decodificaEstado(RespuestaTrama(Registro::conDatos({0, 0, 2}).data())).statusC, 2u);
}

// Indexes 2 and 4 give the same name as 0. posicionVariable returns -1 for a name outside the
// table. valorGuardado returns 300 and 257 as 44 and 1, their low bytes, for kKOP_17 and kKOP_13,
// while kKOP_14 keeps 300.
TEST(KopCatalogo, ModelNamesAndVariables) {
  EXPECT_STREQ(kop::nombreModelo(0), "KOP-200");
  EXPECT_STREQ(kop::nombreModelo(1), "KOP-201");
  EXPECT_STREQ(kop::nombreModelo(2), "KOP-200");
  EXPECT_STREQ(kop::nombreModelo(3), "KOP-QWT");
  EXPECT_STREQ(kop::nombreModelo(4), "KOP-200");
  EXPECT_EQ(kop::posicionVariable("KOP_10"), int(kop::kKOP_10));
  EXPECT_EQ(kop::posicionVariable("KOP_21"), int(kop::kKOP_21));
  EXPECT_EQ(kop::posicionVariable("KOP_22"), -1);
  EXPECT_STREQ(kop::parametros()[kop::kKOP_10].alias, "fout");
  EXPECT_STREQ(kop::parametros()[kop::kKOP_12].alias, "atte");
  EXPECT_EQ(kop::valorGuardado(kop::kKOP_17, 300), 44u);
  EXPECT_EQ(kop::valorGuardado(kop::kKOP_13, 257), 1u);
  EXPECT_EQ(kop::valorGuardado(kop::kKOP_14, 300), 300u);
}

// The command indexes whose change flags are set, and the group grupoEnvio must return, in its
// order.
struct CasoGrupo {
  std::vector<uint8_t> cambiados;
  std::vector<uint8_t> grupo;
};

// Cambios is a flag array, so the order in cambiados is irrelevant; the expected order is
// grupoEnvio's own. With {2, 1} and {6, 10} only the first group is returned, and the rest waits
// for a later send.
TEST(KopEnvio, TwoGroupsNeverInOneSend) {
  const CasoGrupo casos[] = {
      {{}, {}},
      {{2, 1}, {2}},                         // attenuation first, frequency later
      {{1}, {1}},
      {{4, 7, 6, 2}, {2, 6, 7, 4}},
      {{8, 5, 9, 11, 3, 10, 1}, {1, 10, 3, 11, 9, 5, 8}},
      {{6, 10}, {6}},
  };
  for (const auto& c : casos) {
    kop::Cambios cambios{};
    for (uint8_t k : c.cambiados) cambios[k] = true;
    EXPECT_EQ(kop::grupoEnvio(cambios), c.grupo);
  }
}

// Command 1 sends its code and the two frequency bytes high first, with 20 s and the 3 s pause.
// Command 2 sends kKOP_12, and command 6 sends kKOP_20 then kKOP_21 with 2 s. Command 3 sends only
// the low byte of the 0x1FF in kKOP_17. Codes 0 and 12 have no command.
TEST(KopEnvio, CommandBytesAndTimeouts) {
  kop::Valores v{};
  v[kop::kKOP_10] = 12550;
  v[kop::kKOP_12] = 7;
  v[kop::kKOP_20] = 12;
  v[kop::kKOP_21] = 30;
  v[kop::kKOP_17] = 0x1FF;

  const OrdenModulo f = kop::ordenParametro(*kop::comando(1), v);
  EXPECT_EQ(std::vector<uint8_t>(f.datos, f.datos + f.longitud), (std::vector<uint8_t>{1, 0x07, 0xD2}));
  EXPECT_EQ(f.timeoutMs, 20000u);
  EXPECT_TRUE(kop::comando(1)->pausa3s);

  const OrdenModulo a = kop::ordenParametro(*kop::comando(2), v);
  EXPECT_EQ(std::vector<uint8_t>(a.datos, a.datos + a.longitud), (std::vector<uint8_t>{2, 7}));
  EXPECT_EQ(a.timeoutMs, 10000u);
  EXPECT_FALSE(kop::comando(2)->pausa3s);

  const OrdenModulo d = kop::ordenParametro(*kop::comando(6), v);
  EXPECT_EQ(std::vector<uint8_t>(d.datos, d.datos + d.longitud), (std::vector<uint8_t>{6, 12, 30}));
  EXPECT_EQ(d.timeoutMs, 2000u);

  const OrdenModulo b = kop::ordenParametro(*kop::comando(3), v);
  EXPECT_EQ(std::vector<uint8_t>(b.datos, b.datos + b.longitud), (std::vector<uint8_t>{3, 0xFF}));
  EXPECT_TRUE(kop::comando(3)->pausa3s);
  EXPECT_TRUE(kop::comando(10)->pausa3s);
  EXPECT_EQ(kop::comando(0), nullptr);
  EXPECT_EQ(kop::comando(12), nullptr);
}

}  // namespace
