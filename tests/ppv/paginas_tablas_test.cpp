// The OSD pages' layout read whole: the English courtesy page row by row,
// and the event pages (two events a page, names, start times, footers, the
// title on every page, permits in their order), each compared byte for byte
// with the page the teletext library makes of the expected rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "listas_hex.h"
#include "ppv/lista_eventos.h"
#include "ppv/paginas.h"
#include "vtxpage/teletext_page.h"

namespace {

using namespace norva;

std::string bytes(const tTeletextPage& p) {
  std::vector<char> b(4000);
  const int n = p.saveToString(b.data(), true);
  return std::string(b.data(), size_t(n));
}

struct Fila {
  const char* texto;
  int fila, columna, color;
  bool doble;
};

// A page of the library with the title and the given rows.
std::string esperada(const std::vector<Fila>& filas) {
  tTeletextPage p(1, 0);
  p.addText(kTituloOSD, 2, 1, 6, true);
  for (const Fila& f : filas) p.addText(f.texto, f.fila, f.columna, f.color, f.doble);
  return bytes(p);
}

struct Paginas {
  std::vector<tTeletextPage*> p;
  ~Paginas() {
    for (auto* x : p) delete x;
  }
};

TEST(PaginasTablas, CourtesyPagesRowByRow) {
  tDatosPaginas d;
  d.dir = 4;
  d.ahora = 1700000000;
  Paginas pags;
  generaListaPaginasTeletextoModulo(nullptr, d, pags.p);
  ASSERT_EQ(pags.p.size(), 2u);
  EXPECT_EQ(bytes(*pags.p[0]), esperada({{"POR CORTESIA DEL HOTEL,", 3, 1, 7, true},
                                         {"EN ESTE CANAL PODRA DISFRUTAR", 4, 1, 7, true},
                                         {"DE LOS MEJORES PARTIDOS", 5, 1, 7, true},
                                         {"DE LA PROXIMA JORNADA DE LIGA", 6, 1, 7, true},
                                         {"SIN COSTE ADICIONAL", 7, 1, 7, true},
                                         {"SI DESEA DISFRUTAR EN SU HOGAR", 9, 1, 7, true},
                                         {"DE LA PROGRAMACION DE DIGITAL+,", 10, 1, 7, true},
                                         {"ABONESE LLAMANDO AL", 11, 1, 7, true},
                                         {kTelefonoVentas, 12, 10, 7, true}}));
  EXPECT_EQ(bytes(*pags.p[1]), esperada({{"AS A COURTESY OF THE HOTEL, IN THIS", 3, 1, 7, true},
                                         {"CHANNEL YOU WILL ENJOY THE BEST", 4, 1, 7, true},
                                         {"MATCHES OF ALL SPANISH FOOTBALL", 5, 1, 7, true},
                                         {"LEAGUE FREE OF CHARGE", 6, 5, 7, true},
                                         {"IF YOU WISH ENJOY DIGITAL+, CALL NOW TO", 8, 1, 7, true},
                                         {kTelefonoVentas, 9, 10, 7, true}}));
}

// Three events allowed: page 1 the first two (names rows 4 and 7 in yellow,
// start times rows 5 and 8), page 2 the third; footers on both. Events are
// taken permit by permit, each permit's schedules in list order.
TEST(PaginasTablas, EventPagesTwoEventsAPage) {
  using namespace ppvtest;
  const auto b = lista(1, {{{0, 1, 0, 2, 0, 3}}},
                       {{0, 0, fecha(2030, 1, 1, 10, 0), fecha(2030, 1, 1, 11, 0)},
                        {0, 1, fecha(2030, 1, 2, 12, 5), fecha(2030, 1, 2, 13, 0)},
                        {0, 0, fecha(2030, 1, 3, 21, 45), fecha(2030, 1, 3, 23, 0)},
                        {0, 2, fecha(2030, 1, 4, 8, 0), fecha(2030, 1, 4, 9, 0)}},
                       {{{1, 1}, {1, 1}, "UNO"}, {{2, 2}, {2, 2}, "DOS"}, {{3, 3}, {3, 3}, "TRES"}});
  tListaEventosPPV l;
  std::ostringstream salida;
  ASSERT_TRUE(cargaLista(l, hex(b), salida));
  // Permits: DOS first, then UNO; TRES has none.
  std::vector<tPermisoPPV> permisos(2);
  permisos[0].operador[0] = permisos[0].operador[1] = permisos[0].sesion[0] = permisos[0].sesion[1] = 2;
  permisos[1].operador[0] = permisos[1].operador[1] = permisos[1].sesion[0] = permisos[1].sesion[1] = 1;
  tDatosPaginas d;
  d.dir = 4;
  d.lista = &l;
  d.permisos = &permisos;
  d.zona = "UTC";
  struct tm inicio2030 {};
  inicio2030.tm_year = 130;
  inicio2030.tm_mday = 1;
  d.ahora = timegm(&inicio2030);  // 2030-01-01 00:00 UTC
  Paginas pags;
  generaListaPaginasTeletextoModulo(nullptr, d, pags.p);
  ASSERT_EQ(pags.p.size(), 2u);
  EXPECT_EQ(bytes(*pags.p[0]), esperada({{"DOS", 4, 1, 3, true},
                                         {"(02-01-2030 12:05)", 5, 3, 0, false},
                                         {"UNO", 7, 1, 3, true},
                                         {"(01-01-2030 10:00)", 8, 3, 0, false},
                                         {kPieOSD1, 10, 1, 6, false},
                                         {kPieOSD2, 11, 1, 6, false}}));
  EXPECT_EQ(bytes(*pags.p[1]), esperada({{"UNO", 4, 1, 3, true},
                                         {"(03-01-2030 21:45)", 5, 3, 0, false},
                                         {kPieOSD1, 10, 1, 6, false},
                                         {kPieOSD2, 11, 1, 6, false}}));
  EXPECT_STREQ(kPieOSD1, "      POR CORTESIA DEL HOTEL");
  EXPECT_STREQ(kPieOSD2, " PUEDE VER ESTOS PARTIDOS GRATIS");
}

}  // namespace
