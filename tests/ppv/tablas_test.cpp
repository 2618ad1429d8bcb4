// The list formats' tables read whole: every byte value through the
// hexadecimal text, every field of the packed date-time at its boundaries,
// and every byte of the service, schedule, event and permit records in its
// place.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ppv/lista_eventos.h"
#include "listas_hex.h"

namespace {

using namespace norva;
using B = std::vector<uint8_t>;

using ppvtest::hex;

// Each value from 0 to 255 is printed as two upper-case digits and must decode to that one byte,
// so all sixteen digit values are checked in both the high and the low place.
TEST(PpvTablas, EveryByteValueThroughTheText) {
  for (int b = 0; b < 256; ++b) {
    char par[3];
    // The buffer of 3 holds the two digits and the terminator that snprintf always writes.
    std::snprintf(par, sizeof par, "%02X", b);
    EXPECT_EQ(decodificaHex(par), B{uint8_t(b)}) << par;
  }
  // Lower-case letters are worth their code minus 55, not a digit.
  for (char c = 'a'; c <= 'f'; ++c) {
    const std::string texto = std::string("1") + c;
    // The expected byte is 16 times the leading 1 plus the letter's worth, wrapped to a byte: for
    // 'a' (code 97) that is 16 + 42 = 58.
    EXPECT_EQ(decodificaHex(texto), B{uint8_t((16 + c - 55) % 256)}) << texto;
  }
}

// Bits 29-23 year - 2000, 22-19 month, 16-12 day, 11-7 hour, 6-0 minute;
// bits 31-30 and 18-17 are not used; seconds 0, no daylight saving.
TEST(PpvTablas, EveryFieldOfThePackedDateAtItsBoundaries) {
  // Each case pairs a packed word with the calendar fields it must yield, written as plain year
  // and 1-based month.
  const struct {
    uint32_t palabra;
    int anyo, mes, dia, hora, minuto;
  } casos[] = {
      {(0u << 23) | (1u << 19) | (1u << 12) | (0u << 7) | 0u, 2000, 1, 1, 0, 0},
      {(127u << 23) | (12u << 19) | (31u << 12) | (23u << 7) | 59u, 2127, 12, 31, 23, 59},
      {(24u << 23) | (2u << 19) | (29u << 12) | (12u << 7) | 30u, 2024, 2, 29, 12, 30},
      {(1u << 23) | (10u << 19) | (16u << 12) | (1u << 7) | 1u, 2001, 10, 16, 1, 1},
      {(64u << 23) | (8u << 19) | (15u << 12) | (16u << 7) | 32u, 2064, 8, 15, 16, 32},
      {(22u << 23) | (9u << 19) | (9u << 12) | (17u << 7) | 15u, 2022, 9, 9, 17, 15},
      // The unused bits set change nothing.
      {0xC0000000u | (22u << 23) | (9u << 19) | 0x60000u | (9u << 12) | (17u << 7) | 15u, 2022, 9, 9, 17, 15},
      {0xC0000000u | 0x60000u | (5u << 23) | (3u << 19) | (7u << 12) | (4u << 7) | 6u, 2005, 3, 7, 4, 6},
  };
  for (const auto& c : casos) {
    // The word is split most significant byte first, the order in which the list carries it.
    const uint8_t b[4] = {uint8_t(c.palabra >> 24), uint8_t(c.palabra >> 16), uint8_t(c.palabra >> 8),
                          uint8_t(c.palabra)};
    const struct tm t = decodificaFechaHora(b);
    SCOPED_TRACE(hex(B(b, b + 4)));
    // The struct tm counts years from 1900 and months from 0, so both are shifted back before
    // comparing.
    EXPECT_EQ(t.tm_year + 1900, c.anyo);
    EXPECT_EQ(t.tm_mon + 1, c.mes);
    EXPECT_EQ(t.tm_mday, c.dia);
    EXPECT_EQ(t.tm_hour, c.hora);
    EXPECT_EQ(t.tm_min, c.minuto);
    EXPECT_EQ(t.tm_sec, 0);
    EXPECT_EQ(t.tm_isdst, 0);
  }
}

// Every byte of every record is kept in its own field, in received order.
TEST(PpvTablas, EveryRecordByteInItsField) {
  // The word 0x0B48988F splits as year 22, month 9, day 9, hour 17 and minute 15; in the end word
  // only the hour changes, from 17 to 18.
  const B inicio{0x0B, 0x48, 0x98, 0x8F};  // 2022-09-09 17:15 UTC
  const B fin{0x0B, 0x48, 0x99, 0x0F};     // 2022-09-09 18:15 UTC
  // The list starts with a header byte and the count of services that follow.
  B b{0x9C, 2};
  // Each service takes six bytes: service, transport and network identifiers, two bytes each.
  b.insert(b.end(), {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26});
  b.push_back(2);
  // A schedule is a service index, an event index, then the start and end words of four bytes
  // each.
  b.insert(b.end(), {1, 0});
  b.insert(b.end(), inicio.begin(), inicio.end());
  b.insert(b.end(), fin.begin(), fin.end());
  b.insert(b.end(), {0, 1});
  b.insert(b.end(), fin.begin(), fin.end());
  b.insert(b.end(), fin.begin(), fin.end());
  // Each event is an operator and a session of two bytes each, then a zero-terminated name.
  b.push_back(2);
  b.insert(b.end(), {0x31, 0x32, 0x33, 0x34, 'U', 'n', 'o', 0});
  b.insert(b.end(), {0x41, 0x42, 0x43, 0x44, 'D', 'o', 's', 0});
  tListaEventosPPV l;
  std::ostringstream salida;
  ASSERT_TRUE(cargaLista(l, hex(b), salida));
  EXPECT_EQ(l.header, 0x9C);
  ASSERT_EQ(l.servicios.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t base = uint8_t(0x11 + 0x10 * i);
    const tServicioPPV& s = l.servicios[i];
    EXPECT_EQ(B(s.service_id, s.service_id + 2), (B{base, uint8_t(base + 1)})) << i;
    EXPECT_EQ(B(s.transport_id, s.transport_id + 2), (B{uint8_t(base + 2), uint8_t(base + 3)})) << i;
    EXPECT_EQ(B(s.network_id, s.network_id + 2), (B{uint8_t(base + 4), uint8_t(base + 5)})) << i;
  }
  ASSERT_EQ(l.horarios.size(), 2u);
  EXPECT_EQ(l.horarios[0].id_servicio, 1);
  EXPECT_EQ(l.horarios[0].id_evento, 0);
  // The end lies 3600 s after the start, the hour between the two packed words.
  EXPECT_EQ(l.horarios[0].inicio, 1662743700);
  EXPECT_EQ(l.horarios[0].fin, 1662747300);
  EXPECT_EQ(l.horarios[1].id_servicio, 0);
  EXPECT_EQ(l.horarios[1].id_evento, 1);
  // The second schedule starts from the same word that ended the first, so both times must match.
  EXPECT_EQ(l.horarios[1].inicio, 1662747300);
  ASSERT_EQ(l.eventos.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t base = uint8_t(0x31 + 0x10 * i);
    const tEventoPPV& e = l.eventos[i];
    EXPECT_EQ(B(e.cod_operador, e.cod_operador + 2), (B{base, uint8_t(base + 1)})) << i;
    EXPECT_EQ(B(e.cod_sesion, e.cod_sesion + 2), (B{uint8_t(base + 2), uint8_t(base + 3)})) << i;
  }
  EXPECT_EQ(l.eventos[0].Nombre, "Uno");
  EXPECT_EQ(l.eventos[1].Nombre, "Dos");

  // Only an operator of two zero bytes becomes 41 01.
  const struct {
    uint8_t op0, op1, es0, es1;
  } operadores[] = {{0, 0, 0x41, 0x01}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
  for (const auto& o : operadores) {
    // The smallest list with one event: the header, no services, no schedules, one event named x
    // whose session is zero.
    const B x{1, 0, 0, 1, o.op0, o.op1, 0, 0, 'x', 0};
    tListaEventosPPV m;
    ASSERT_TRUE(cargaLista(m, hex(x), salida));
    ASSERT_EQ(m.eventos.size(), 1u);
    EXPECT_EQ(m.eventos[0].cod_operador[0], o.es0) << int(o.op0) << " " << int(o.op1);
    EXPECT_EQ(m.eventos[0].cod_operador[1], o.es1) << int(o.op0) << " " << int(o.op1);
    EXPECT_EQ(m.eventos[0].cod_sesion[0], 0);
  }
}

TEST(PpvTablas, EveryPermitByteInItsField) {
  // A permit list is a header byte and a count, then five bytes per permit: operator, session and
  // one extra byte.
  B b{0x77, 3};
  for (uint8_t p = 0; p < 3; ++p)
    for (uint8_t k = 0; k < 5; ++k) b.push_back(uint8_t(0x10 * (p + 1) + k));
  std::vector<tPermisoPPV> permisos;
  ASSERT_TRUE(cargaListaPermisos(hex(b), permisos));
  ASSERT_EQ(permisos.size(), 3u);
  for (size_t p = 0; p < 3; ++p) {
    // Permit p is filled with base to base + 4, where base is 0x10, 0x20 and 0x30 for the three
    // permits.
    const uint8_t base = uint8_t(0x10 * (p + 1));
    const tPermisoPPV& x = permisos[p];
    EXPECT_EQ(B(x.operador, x.operador + 2), (B{base, uint8_t(base + 1)})) << p;
    EXPECT_EQ(B(x.sesion, x.sesion + 2), (B{uint8_t(base + 2), uint8_t(base + 3)})) << p;
    EXPECT_EQ(x.extra, base + 4) << p;
  }
}

}  // namespace
