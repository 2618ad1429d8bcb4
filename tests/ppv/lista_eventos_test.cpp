// The event and permit list parsers on the lists' own vectors, on truncated
// and malformed texts, and the schedule query.
#include "ppv/lista_eventos.h"

#include <gtest/gtest.h>

#include <sstream>

#include "listas_hex.h"
#include "log_capture.h"

using namespace norva;
using ppvtest::hex;

namespace {

// Runs cargaLista with its printed trace sent to a throwaway stream, for checks that need only the
// verdict and the parsed list.
bool carga(tListaEventosPPV& l, const std::string& texto) {
  std::ostringstream salida;
  return cargaLista(l, texto, salida);
}

// Two services, three schedules, two events (the second with operator 00 00).
std::vector<uint8_t> listaEjemplo() {
  using namespace ppvtest;
  // The names carry Latin-1 accented bytes, so a parse also exercises name folding; the second
  // event is built with operator 00 00.
  return lista(3, {{{0x00, 0x2A, 0x04, 0x4B, 0x00, 0x01}}, {{0x00, 0x2B, 0x04, 0x4B, 0x00, 0x01}}},
               {{1, 0, fecha(2024, 3, 31, 20, 0), fecha(2024, 3, 31, 21, 45)},
                {0, 1, fecha(2024, 4, 1, 18, 0), fecha(2024, 4, 1, 20, 0)},
                {0, 0, fecha(2024, 4, 2, 18, 0), fecha(2024, 4, 2, 20, 0)}},
               {{{0x41, 0x06}, {0x35, 0xEB}, "F\xFAtbol"}, {{0x00, 0x00}, {0x12, 0x34}, "Se\xF1or \xC7"}});
}

}  // namespace

TEST(ListaEventos, DecodesHexPairsAsTheModulesWriteThem) {
  // The test expects a letter digit, even lowercase, to count as its character code minus 55, kept
  // to 8 bits: 'a' is 97, 97 - 55 = 42, and 7 * 16 + 42 = 154.
  EXPECT_EQ(decodificaHex("00FF7a"), (std::vector<uint8_t>{0x00, 0xFF, uint8_t((7 * 16 + ('a' - 55)) & 0xFF)}));
  EXPECT_EQ(decodificaHex("ABC"), (std::vector<uint8_t>{0xAB, 0xC0}));  // odd length: low digit 0
  // No character is refused: 'G' gives 16 and '!' gives 33 - 55 = -22, so the byte is 16 * 16 - 22
  // = 234.
  EXPECT_EQ(decodificaHex("G!"), (std::vector<uint8_t>{uint8_t((16 * 16 + ('!' - 55)) & 0xFF)}));
  EXPECT_TRUE(decodificaHex("").empty());
}

TEST(ListaEventos, PackedDateAndNameFolding) {
  const uint8_t b[4] = {0x0B, 0x48, 0x98, 0x8F};
  // In the bit layout that fecha in listas_hex.h builds, 0x0B48988F splits into year 22 from 2000,
  // month 9, day 9, hour 17 and minute 15, read as UTC.
  struct tm t = decodificaFechaHora(b);
  EXPECT_EQ(timegm(&t), 1662743700);  // 2022-09-09 17:15:00 UTC
  // Accented vowels in both cases, ñ, Ñ and ç fold to plain letters; Ç and ü are expected to pass
  // through unchanged.
  EXPECT_EQ(foldNombre("\xE1\xE9\xED\xF3\xFA\xC1\xC9\xCD\xD3\xDA\xF1\xD1\xE7\xC7\xFC"), "aeiouAEIOUnNc\xC7\xFC");
}

TEST(ListaEventos, ParsesAWholeList) {
  tListaEventosPPV l;
  std::ostringstream salida;
  // salida collects the parser's trace of each field, which is checked further down.
  ASSERT_TRUE(cargaLista(l, hex(listaEjemplo()), salida));
  EXPECT_EQ(l.header, 3);
  ASSERT_EQ(l.servicios.size(), 2u);
  EXPECT_EQ(l.servicios[1].service_id[1], 0x2B);
  ASSERT_EQ(l.horarios.size(), 3u);
  EXPECT_EQ(l.horarios[0].id_servicio, 1);
  // 6300 s is the 1 h 45 min from 20:00 to 21:45.
  EXPECT_EQ(l.horarios[0].inicio, 1711915200);  // 2024-03-31 20:00 UTC
  EXPECT_EQ(l.horarios[0].fin, 1711915200 + 6300);
  ASSERT_EQ(l.eventos.size(), 2u);
  EXPECT_EQ(l.eventos[0].Nombre, "Futbol");
  // The second event was built with operator 00 00; the test expects it to read back as 41 01.
  EXPECT_EQ(l.eventos[1].cod_operador[0], 0x41);
  EXPECT_EQ(l.eventos[1].cod_operador[1], 0x01);
  EXPECT_EQ(l.eventos[1].Nombre, "Senor \xC7");
  // The trace lines for the codes end in "\r\n", while the name line ends in "\n" alone.
  EXPECT_NE(salida.str().find("\tcod_operador: 41 06\r\n\tcod_sesion: 35 EB\r\n\tNombre: Futbol\n"), std::string::npos);

  std::ostringstream impreso;
  imprimeLista(l, impreso);
  EXPECT_NE(impreso.str().find("id_horario: 0\n\tid_servicio: 1\r\n\tid_evento: 0\r\n"
                               "\thora_inicio: 20:00:00 2024-03-31 (1711915200)\r\n"),
            std::string::npos)
      << impreso.str();
}

TEST(ListaEventos, EmptyListAndRefusedLists) {
  tListaEventosPPV vacia;
  // Version 00 and three zero counts: four bytes make a complete empty list.
  EXPECT_TRUE(carga(vacia, "00000000"));
  EXPECT_TRUE(vacia.servicios.empty() && vacia.horarios.empty() && vacia.eventos.empty());

  const std::string servicios = "cargaLista: Unable to read the number of services shown in the message";
  const std::string horarios = "cargaLista: Unable to read the number of schedules shown in the message";
  // In hex characters the sample takes 4 for version and service count, 24 for two 6-byte
  // services, 2 for the schedule count and 60 for three 10-byte schedules, followed by the event
  // count; the cut points below follow from these sizes.
  const std::string todo = hex(listaEjemplo());
  struct Caso {
    std::string texto;
    std::string linea;
  } casos[] = {
      {"", servicios},
      {"0", servicios},
      {"0003" + todo.substr(4, 24), servicios},                     // 3 services announced, two there
      {todo.substr(0, 4 + 24), horarios},                           // ends before the schedule count
      {todo.substr(0, 4 + 24 + 2 + 40), horarios},                  // two of three schedules
      {todo.substr(0, 4 + 24 + 2 + 60), "cargaLista: Unable to read the number of events shown in the message. "
                                        "Loaded 0 events. Number of events: 0"},
      {todo.substr(0, todo.size() - 2), "cargaLista: Unable to read the number of events shown in the message. "
                                        "Loaded 1 events. Number of events: 2"},  // last name without its zero
  };
  // Each cut or overstated count must be refused, with the log line naming the count where reading
  // stopped.
  for (const Caso& c : casos) {
    testsupport::LogCapture log;
    tListaEventosPPV l;
    EXPECT_FALSE(carga(l, c.texto)) << c.texto;
    EXPECT_TRUE(log.has(c.linea)) << c.texto << "\n" << log.dump();
  }
  // Bytes after the announced events are not read as one more.
  tListaEventosPPV conCola;
  // The trailing bytes form one more event, with codes, a name byte and its zero, beyond the count
  // of 2; they stay unread.
  EXPECT_TRUE(carga(conCola, todo + "4106AAAA5800"));
  EXPECT_EQ(conCola.eventos.size(), 2u);
  // A last event with an empty name: its five bytes end the list.
  tListaEventosPPV sinNombre;
  // Characters 90 and 91 hold the event count, raised here from 2 to 3; the added event is four
  // code bytes plus the zero that ends an empty name.
  EXPECT_TRUE(carga(sinNombre, todo.substr(0, 90) + "03" + todo.substr(92) + "4106AAAA00"));
  ASSERT_EQ(sinNombre.eventos.size(), 3u);
  EXPECT_EQ(sinNombre.eventos[2].Nombre, "");
}

// Indexes past the services or the events are dropped when the list is
// accepted, so no query follows them.
TEST(ListaEventos, SchedulesOutOfRangeAreDropped) {
  using namespace ppvtest;
  // With one service and one event, only the first schedule's indexes exist: the second points at
  // service 1 and the third at event 7.
  const auto b = lista(1, {{{0, 1, 0, 2, 0, 3}}},
                       {{0, 0, fecha(2024, 1, 1, 10, 0), fecha(2024, 1, 1, 11, 0)},
                        {1, 0, fecha(2024, 1, 1, 10, 0), fecha(2024, 1, 1, 11, 0)},
                        {0, 7, fecha(2024, 1, 1, 10, 0), fecha(2024, 1, 1, 11, 0)}},
                       {{{1, 2}, {3, 4}, "A"}});
  testsupport::LogCapture log;
  tListaEventosPPV l;
  ASSERT_TRUE(carga(l, hex(b)));
  ASSERT_EQ(l.horarios.size(), 1u);
  EXPECT_EQ(log.count("out of the list, dropped"), 2u) << log.dump();
  std::vector<tEntradaEventoPPV> e;
  // 1704103200 is 2024-01-01 10:00 UTC, the kept schedule's start; the entry's service pointer
  // must land inside the list.
  EXPECT_EQ(buscaEventosPorHora(l, 1704103200, e, 0, false), 1);
  EXPECT_EQ(e[0].servicio, &l.servicios[0]);
}

TEST(ListaEventos, SchedulesInForceWithLeadAndFuture) {
  tListaEventosPPV l;
  ASSERT_TRUE(carga(l, hex(listaEjemplo())));
  // Start minus lead counts as in force: at lead 900, inicio - 900 counts and inicio - 901 does
  // not. The end at inicio + 6300 is exclusive, and the lead does not move it. With futures on,
  // schedules not yet begun also count, so 2 remain after the first ends and all 3 count before it
  // starts.
  const int64_t inicio = 1711915200;  // first schedule 20:00-21:45
  struct Caso {
    int64_t t;
    long adelanto;
    bool futuros;
    int cuenta;
  } casos[] = {
      {inicio - 901, 900, false, 0}, {inicio - 900, 900, false, 1}, {inicio + 6299, 0, false, 1},
      {inicio + 6300, 900, false, 0}, {inicio + 6300, 0, true, 2},  {inicio - 901, 0, true, 3},
  };
  for (const Caso& c : casos) {
    // Two stale entries go in first, so a count equal to the size shows the vector is emptied
    // before filling.
    std::vector<tEntradaEventoPPV> e{{}, {}};  // emptied first
    EXPECT_EQ(buscaEventosPorHora(l, c.t, e, c.adelanto, c.futuros), c.cuenta) << c.t;
    EXPECT_EQ(e.size(), size_t(c.cuenta));
  }
  std::vector<tEntradaEventoPPV> e;
  // Schedule 0 runs on service 1 with event 0, so the entry points at "Futbol" and the second
  // service.
  buscaEventosPorHora(l, inicio, e, 0, false);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].evento->Nombre, "Futbol");
  EXPECT_EQ(e[0].servicio->service_id[1], 0x2B);
}

TEST(ListaEventos, PermitLists) {
  std::vector<tPermisoPPV> p;
  // A two-byte count comes first, then five bytes per permit: two for operator, two for session
  // and one extra, so "0102030405" gives operator 01 02, session 03 04 and extra 05.
  ASSERT_TRUE(cargaListaPermisos("000201020304" "05AABBCCDDEE", p));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].operador[1], 0x02);
  EXPECT_EQ(p[0].sesion[0], 0x03);
  EXPECT_EQ(p[0].extra, 0x05);
  EXPECT_EQ(p[1].extra, 0xEE);

  std::vector<tPermisoPPV> vacia;
  // A zero count with nothing after it is an accepted empty list.
  EXPECT_TRUE(cargaListaPermisos("0000", vacia));
  EXPECT_TRUE(vacia.empty());
  // The cases are no count, a one-byte count, a first permit one digit short, and three permits
  // announced with two present; each must be refused with the same log line.
  for (const char* malo : {"", "00", "0002010203040", "000301020304050607080910"}) {
    testsupport::LogCapture log;
    std::vector<tPermisoPPV> q;
    EXPECT_FALSE(cargaListaPermisos(malo, q)) << malo;
    EXPECT_TRUE(log.has("cargaListaPermisos: Can not read number of permits shown in menssage")) << malo;
  }
}
