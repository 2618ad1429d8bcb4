// The bit tables of the transmodulator parameter commands read whole: where
// each modulation field lands in the modulation word, the hardware mode of
// every pair of option flags, and the masks of every option-word row.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "tralun/modelos/morvel/morvel_mapa_codec.h"

namespace morveltablasenvio {
namespace {

using norva_modules::morvel::byteModoHw;
using norva_modules::morvel::empaquetaModulacion;
using norva_modules::morvel::mascarasOpcion;

TEST(MorvelTablasEnvio, EachModulationFieldLandsOnItsBits) {
  struct Caso {
    int campo;
    uint8_t valor;
    uint8_t alto, bajo;  // frame bytes 7 and 8
  };
  const Caso casos[] = {
      {0, 1, 0x00, 0x01}, {0, 3, 0x00, 0x03},                      // byte 8 bits 0-1
      {1, 1, 0x00, 0x04}, {1, 7, 0x00, 0x1C},                      // byte 8 bits 2-4
      {2, 1, 0x00, 0x20}, {2, 3, 0x00, 0x60},                      // byte 8 bits 5-6
      {3, 1, 0x00, 0x80}, {3, 2, 0x01, 0x00}, {3, 3, 0x01, 0x80},  // byte 8 bit 7, byte 7 bit 0
      {4, 1, 0x02, 0x00},                                          // byte 7 bit 1
      {5, 1, 0x04, 0x00}, {5, 7, 0x1C, 0x00},                      // byte 7 bits 2-4
      {6, 1, 0x20, 0x00},                                          // byte 7 bit 5
      {7, 1, 0x40, 0x00},                                          // byte 7 bit 6
      // Bits above a field's width are dropped; byte 7 bit 7 stays 0.
      {0, 0xFC, 0x00, 0x00}, {1, 0xF8, 0x00, 0x00}, {2, 0xFC, 0x00, 0x00}, {3, 0xFC, 0x00, 0x00},
      {4, 0xFE, 0x00, 0x00}, {5, 0xF8, 0x00, 0x00}, {6, 0xFE, 0x00, 0x00}, {7, 0xFE, 0x00, 0x00},
  };
  for (const Caso& c : casos) {
    uint8_t campos[8] = {};
    campos[c.campo] = c.valor;
    EXPECT_EQ(empaquetaModulacion(campos), std::make_pair(c.alto, c.bajo))
        << "field " << c.campo + 1 << " = " << int(c.valor);
  }
}

TEST(MorvelTablasEnvio, HardwareModeOfEveryFlagPair) {
  struct Caso {
    uint8_t hw[3];
    uint8_t alto;  // the high nibble
  };
  const Caso casos[] = {
      {{1, 0, 0}, 1}, {{1, 0, 1}, 2}, {{1, 1, 0}, 3}, {{1, 1, 1}, 4},
      {{1, 2, 0}, 0}, {{1, 0, 2}, 0}, {{1, 2, 2}, 0}, {{1, 1, 5}, 0},  // other pairs
      {{7, 1, 1}, 4},                                                  // any first flag but 0
      {{0, 0, 0}, 0}, {{0, 0, 1}, 0}, {{0, 1, 0}, 0}, {{0, 1, 1}, 0},
  };
  for (const Caso& c : casos)
    for (uint8_t nibble : {0x00, 0x05, 0x0F, 0xF3}) {
      EXPECT_EQ(byteModoHw(c.hw, nibble), uint8_t(c.alto << 4 | (nibble & 0x0F)))
          << int(c.hw[0]) << "," << int(c.hw[1]) << "," << int(c.hw[2]) << " nibble " << int(nibble);
    }
}

TEST(MorvelTablasEnvio, OptionWordMasksOfEveryRow) {
  struct Caso {
    const char* fila;
    bool m89;
    uint8_t v89;
    bool mOpcion;
    uint8_t opcion;
    bool b5;
    uint8_t f5;
    bool b7;
    uint8_t f7;
    uint32_t poner, quitar;
  };
  const Caso casos[] = {
      {"bits 8-9 mode 0", true, 0, false, 0, false, 0, false, 0, 0, 0x300},
      {"bits 8-9 mode 1", true, 1, false, 0, false, 0, false, 0, 0x100, 0x200},
      {"bits 8-9 mode 2", true, 2, false, 0, false, 0, false, 0, 0x200, 0x100},
      {"bits 8-9 mode 3", true, 3, false, 0, false, 0, false, 0, 0, 0},
      {"option mode 0", false, 0, true, 0, false, 0, false, 0, 0, 0x1},
      {"option mode 1", false, 0, true, 1, false, 0, false, 0, 0x1, 0x2},
      {"option mode 2", false, 0, true, 2, false, 0, false, 0, 0x3, 0},
      {"option mode 3", false, 0, true, 3, false, 0, false, 0, 0, 0},
      {"bit 5 on", false, 0, false, 0, true, 1, false, 0, 0x20, 0},
      {"bit 5 off", false, 0, false, 0, true, 0, false, 0, 0, 0x20},
      {"bit 7 on", false, 0, false, 0, false, 0, true, 1, 0x80, 0},
      {"bit 7 off", false, 0, false, 0, false, 0, true, 0, 0, 0x80},
      {"no row flagged", false, 2, false, 2, false, 1, false, 1, 0, 0},
      {"every row", true, 1, true, 0, true, 0, true, 1, 0x180, 0x221},
  };
  for (const Caso& c : casos) {
    const auto m = mascarasOpcion(c.m89, c.v89, c.mOpcion, c.opcion, c.b5, c.f5, c.b7, c.f7);
    EXPECT_EQ(m.poner, c.poner) << c.fila;
    EXPECT_EQ(m.quitar, c.quitar) << c.fila;
  }
}

}  // namespace
}  // namespace morveltablasenvio
