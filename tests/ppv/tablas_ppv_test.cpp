// The packed date-time of the event lists read field by field: every field
// at its lowest and highest bit, and the unused bits ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "ppv/lista_eventos.h"

namespace tablasppv {
namespace {

struct Campos {
  int anyo, mes, dia, hora, minuto;  // year minus 2000, month 1..12
};

uint32_t empaqueta(const Campos& c) {
  return uint32_t(c.anyo) << 23 | uint32_t(c.mes) << 19 | uint32_t(c.dia) << 12 | uint32_t(c.hora) << 7 |
         uint32_t(c.minuto);
}

TEST(TablasPPV, EveryFieldOfThePackedDateTime) {
  const Campos casos[] = {
      {0, 1, 1, 0, 0},   {1, 1, 1, 0, 0},    {64, 1, 1, 0, 0},  {127, 1, 1, 0, 0},  // bits 29..23
      {0, 8, 1, 0, 0},   {0, 12, 1, 0, 0},   {0, 9, 1, 0, 0},                       // bits 22..19
      {0, 1, 16, 0, 0},  {0, 1, 31, 0, 0},   {0, 1, 2, 0, 0},                       // bits 16..12
      {0, 1, 1, 1, 0},   {0, 1, 1, 16, 0},   {0, 1, 1, 23, 0},                      // bits 11..7
      {0, 1, 1, 0, 1},   {0, 1, 1, 0, 59},   {0, 1, 1, 0, 64},  {0, 1, 1, 0, 127},  // bits 6..0
      {127, 12, 31, 23, 59},
  };
  // Bits 31..30 and 18..17 carry nothing.
  const uint32_t libres[] = {0, 0xC0000000u, 0x00060000u, 0xC0060000u};
  for (const Campos& c : casos) {
    for (uint32_t libre : libres) {
      const uint32_t w = empaqueta(c) | libre;
      const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      const struct tm t = norva::decodificaFechaHora(b);
      SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << w);
      EXPECT_EQ(t.tm_year, 100 + c.anyo);
      EXPECT_EQ(t.tm_mon, c.mes - 1);
      EXPECT_EQ(t.tm_mday, c.dia);
      EXPECT_EQ(t.tm_hour, c.hora);
      EXPECT_EQ(t.tm_min, c.minuto);
      EXPECT_EQ(t.tm_sec, 0);
      EXPECT_EQ(t.tm_isdst, 0);
    }
  }
}

}  // namespace
}  // namespace tablasppv
