// What the pay-per-view service shares with the OSD sender: command line,
// address rows, the queue filter, the page file; and the permit merge and
// the page limit of the service.
#include <gtest/gtest.h>
#include <syslog.h>

#include "base_ppv.h"
#include "db/errores.h"
#include "db/tVariableModuloModif.h"
#include "listas_hex.h"
#include "log_capture.h"
#include "ppv/cadenas.h"
#include "ppv/cola.h"
#include "ppv/fichero_osd.h"
#include "ppv/listas.h"
#include "ppv/opciones.h"
#include "ppv/paginas.h"
#include "quiet_stdout.h"

using namespace norva;

namespace {

// Prepends "ppv" as the program name and ends the pointer array with a null, as a real argv is
// laid out. The pointers point into the by-value copy `args`, which lives until the parse returns;
// argc counts the inserted name.
tPasoPPV analiza(std::vector<std::string> args, tOpcionesPPV& op) {
  args.insert(args.begin(), "ppv");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return analizaOpcionesPPV(int(args.size()), argv.data(), op);
}

}  // namespace

// Each case pins the step chosen for one command line: -v wins even with both paths given, -h or
// an unknown option gives the usage text, a missing value or a single path fails, and a stray word
// with --doTest still carries on.
TEST(OpcionesPPV, CommandLine) {
  struct Caso {
    std::vector<std::string> args;
    tPasoPPV paso;
  } casos[] = {
      {{"-v", "--webDB", "/a", "--tralunDB", "/b"}, tPasoPPV::version},
      {{"--webDB", "/a", "--tralunDB"}, tPasoPPV::usage},
      {{"--webDB", "/a"}, tPasoPPV::sinRutas},
      {{"--tralunDB", "/b"}, tPasoPPV::sinRutas},
      {{"--otra", "--webDB", "/a", "--tralunDB", "/b"}, tPasoPPV::usage},
      {{"-h", "--webDB", "/a", "--tralunDB", "/b"}, tPasoPPV::usage},
      {{"--webDB", "/a", "stray", "--tralunDB", "/b", "--doTest"}, tPasoPPV::seguir},
  };
  for (const Caso& c : casos) {
    tOpcionesPPV op;
    EXPECT_EQ(analiza(c.args, op), c.paso) << ::testing::PrintToString(c.args);
  }
  tOpcionesPPV op;
  ASSERT_EQ(analiza({"--vv", "--vvvvv", "--webDB", "/a", "--tralunDB", "/b", "--pathFicherosDebug", "/d"}, op),
            tPasoPPV::seguir);
  EXPECT_TRUE(op.vv && op.vvvvv && !op.vvv);
  EXPECT_EQ(op.pathFicherosDebug, "/d");
  // With --vv and --vvvvv both set, the log mask is pinned at LOG_UPTO(LOG_INFO).
  EXPECT_EQ(mascaraLogPPV(op), LOG_UPTO(LOG_INFO));
  EXPECT_EQ(textoUsoPPV().find(" [ -hv ] \n  [ --vv ]  (type=FLAG)\n         Enable log_warning\n"), 0u);
}

// Runs of separators count as one, and leading or trailing ones yield no empty parts, so "" and
// "///" both give nothing.
TEST(CadenasPPV, SplitsAtRunsOfSeparators) {
  struct Caso {
    const char* texto;
    std::vector<std::string> partes;
  } casos[] = {{"12/5", {"12", "5"}}, {"/12/5/", {"12", "5"}}, {"12//5", {"12", "5"}}, {"12", {"12"}},
               {"", {}},          {"///", {}},            {"a\n\nb\n", {"a", "b"}}};
  for (const Caso& c : casos) {
    std::vector<std::string> p;
    // Only the case starting with 'a' splits at newlines; the empty case reads its zero byte,
    // which is not 'a', so it uses "/".
    separaCadena(c.texto, p, c.texto[0] == 'a' ? "\n" : "/");
    EXPECT_EQ(p, c.partes) << c.texto;
  }
}

class ColaPPV : public ppvtest::BasePPV {};

TEST_F(ColaPPV, FilterStatementAndAddressRows) {
  bool leido = false;
  const norvadb::tSqlite2int dir("7"), estado("0");
  const norvadb::tSqlite2parent var("OSD_DATA");
  // The returned vector is freed at once; the test checks only the recorded SQL and the read flag.
  norvadb::tVariableModuloModif::liberaVector(
      norvadb::tVariableModuloModif::construyeFiltroModificaciones(tralun_.handle(), leido, dir, var, estado));
  EXPECT_TRUE(leido);
  norvadb::tVariableModuloModif::liberaVector(norvadb::tVariableModuloModif::construyeFiltroModificaciones(
      tralun_.handle(), leido, dir, var, estado, "idVariableModuloModif", 1));
  ASSERT_EQ(tralun_.statements().size(), 2u);
  EXPECT_EQ(tralun_.statements()[0],
            "SELECT * FROM variableModuloModif  WHERE dirTralun LIKE '7'  and idTipoVariableModulo LIKE 'OSD_DATA'  "
            "and leidoControlTralun LIKE '0' ");
  // The order column and a limit of one row are appended after the same WHERE text, so the second
  // statement must equal the first plus that suffix.
  EXPECT_EQ(tralun_.statements()[1], tralun_.statements()[0] + "ORDER BY idVariableModuloModif limit 0,1");

  norvadb::tVariableModuloModif fila;
  fila.setDirTralun(norvadb::tSqlite2int("7"));
  EXPECT_TRUE(fila.dirTralunModificado);
  fila.dirTralunModificado = false;
  const norvadb::tSqlite2int* antes = fila.dirTralun;
  // Setting an equal value again leaves the modified flag false and keeps the same pointer, so an
  // unchanged field is not marked for writing.
  fila.setDirTralun(norvadb::tSqlite2int("7"));
  EXPECT_FALSE(fila.dirTralunModificado);
  EXPECT_EQ(fila.dirTralun, antes);

  conf("ppv_d+", "7/3");
  conf("ppv_d+", "7/5");
  conf("ppv_d+", "8/1/2");
  conf("ppv_d+", "x/2");
  // For address 7 the later row wins (5 over 3). The three-part row "8/1/2" is dropped. "x/2"
  // lands at address 0.
  EXPECT_EQ(mapaPorDireccion(config_.handle(), "ppv_d+", leido), (std::map<long, long>{{0, 2}, {7, 5}}));
  EXPECT_TRUE(leido);
}

// An absent handle fails every operation at once, and a locked queue is a
// failed read, never an empty one.
TEST_F(ColaPPV, AbsentHandleAndLockedQueue) {
  // Starts true so that each call on a null handle is seen to clear it.
  bool leido = true;
  EXPECT_TRUE(valoresVariable(nullptr, leido, 7, "OSD_DATA").empty());
  EXPECT_FALSE(leido);
  EXPECT_FALSE(hayCambioEnCola(nullptr, leido, 7, "OSD_DATA", nullptr));
  EXPECT_FALSE(leido);
  EXPECT_FALSE(encolaCambio(nullptr, 7, "OSD_DATA", "x"));
  EXPECT_TRUE(filasPorDireccion(nullptr, "ppv_d+").empty());
  // A null handle fails at once, with no retry pauses.
  EXPECT_TRUE(reloj_.sleeps().empty());

  ASSERT_TRUE(encolaCambio(tralun_.handle(), 7, "OSD_DATA", "x"));
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);
  tralun_.lock();
  testsupport::LogCapture log;
  EXPECT_FALSE(hayCambioEnCola(tralun_.handle(), leido, 7, "OSD_DATA", nullptr));
  EXPECT_FALSE(leido);
  // A held queue is read three times with pauses of 1, 2 and 3 seconds before it gives up, and it
  // reports a failed read rather than an empty queue.
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_TRUE(log.has("doSelect: Error reading data table variableModuloModif . Attempt: 2")) << log.dump();
  tralun_.unlock();
  EXPECT_TRUE(hayCambioEnCola(tralun_.handle(), leido, 7, "OSD_DATA", nullptr));
  const std::string otro = "y";
  // With an expected value given, a queued change with another value ("x" against "y") does not
  // count, while the read itself still succeeds.
  EXPECT_FALSE(hayCambioEnCola(tralun_.handle(), leido, 7, "OSD_DATA", &otro));
  EXPECT_TRUE(leido);
}

TEST(PermisosPPV, MergePutsNewPermitsFirst) {
  auto p = [](uint8_t k) {
    tPermisoPPV x;
    x.sesion[1] = k;
    return x;
  };
  // Letters stand for sesion[1]: 0 is A, 1 is B, 2 is C.
  const auto claves = [](const std::vector<tPermisoPPV>& v) {
    std::string s;
    for (const auto& x : v) s += char('A' + x.sesion[1]);
    return s;
  };
  // Only permits of the second list survive. The one the first list lacks (C) comes ahead of the
  // rest, and a repeated permit appears once ("BA" from B, B, A).
  EXPECT_EQ(claves(mezclaPermisos({p(0), p(1)}, {p(1), p(2), p(0)})), "CBA");
  EXPECT_EQ(claves(mezclaPermisos({p(0), p(1)}, {})), "");
  EXPECT_EQ(claves(mezclaPermisos({}, {p(1), p(1), p(0)})), "BA");
}

class FicheroOSD : public ppvtest::BasePPV {};

// Versions rotate 1..4 with each new content; the same content keeps its
// file; the page count stops at 255.
TEST_F(FicheroOSD, VersionsAndPageLimit) {
  tRegistrosOSD registros;
  std::vector<int> versiones;
  for (int i = 0; i < 6; ++i) {
    const auto r = actualizaFicheroOSD(registros, 12, std::vector<uint8_t>(42, uint8_t(i)), 1, 127, 127, false, "E ");
    ASSERT_TRUE(r.ok && r.escrito);
    versiones.push_back(registros[12].version);
  }
  // Six different contents step the version 1, 2, 3, 4, then wrap to 1, 2.
  EXPECT_EQ(versiones, (std::vector<int>{1, 2, 3, 4, 1, 2}));
  // Bytes of 5 match the last write (i = 5), so nothing is rewritten and the path stays at version
  // 2.
  const auto igual = actualizaFicheroOSD(registros, 12, std::vector<uint8_t>(42, 5), 1, 127, 127, false, "E ");
  EXPECT_TRUE(igual.ok);
  EXPECT_FALSE(igual.escrito);
  EXPECT_EQ(igual.ruta, "/tmp/teletex_mod_12_2.txt");
  // The header is version, display byte, then 5, 5, 1, 0x0A, followed by the 42 body bytes
  // unchanged.
  EXPECT_EQ(fichero("/tmp/teletex_mod_12_2.txt"), std::string("\x02\x7F\x05\x05\x01\x0A", 6) + std::string(42, '\x05'));
  // The background takes part only when asked.
  EXPECT_FALSE(actualizaFicheroOSD(registros, 12, std::vector<uint8_t>(42, 5), 1, 127, 0, false, "E ").escrito);
  EXPECT_TRUE(actualizaFicheroOSD(registros, 12, std::vector<uint8_t>(42, 5), 1, 0, 0, true, "E ").escrito);

  std::vector<norva::tTeletextPage*> pags;
  for (int i = 0; i < 300; ++i) pags.push_back(new norva::tTeletextPage(1, 0));
  int paginas = 0;
  testsupport::LogCapture log;
  std::vector<uint8_t> bytes;
  testsupport::quietStdout([&] { bytes = codificaPaginas(pags, paginas); });
  for (auto* p : pags) delete p;
  // 300 empty pages are cut to 255. Each encodes as one 42-byte packet, and the 45 dropped pages
  // are logged.
  EXPECT_EQ(paginas, 255);
  EXPECT_EQ(bytes.size(), 255u * 42u);
  EXPECT_TRUE(log.has("codificaPaginas: 45 pages past 255 left out of the OSD file")) << log.dump();
}

TEST_F(FicheroOSD, PagesOfManyEventsStopAt255) {
  using namespace ppvtest;
  std::vector<Horario> h;
  for (int i = 0; i < 255; ++i) h.push_back({0, 0, fecha(2030, 1, 1, 10, 0), fecha(2030, 1, 1, 11, 0)});
  tListaEventosPPV lista;
  std::ostringstream salida;
  ASSERT_TRUE(cargaLista(lista, hex(ppvtest::lista(1, {{{0, 1, 0, 2, 0, 3}}}, h, {{{1, 2}, {3, 4}, "X"}})), salida));
  tPermisoPPV p;
  p.operador[0] = 1;
  p.operador[1] = 2;
  p.sesion[0] = 3;
  p.sesion[1] = 4;
  // Three equal permits matching one session over 255 schedules give 765 matches, far more than
  // the 255-page limit.
  const std::vector<tPermisoPPV> permisos(3, p);  // 765 matches
  tDatosPaginas d;
  d.dir = 4;
  d.lista = &lista;
  d.permisos = &permisos;
  d.ahora = 1700000000;
  std::vector<norva::tTeletextPage*> pags;
  testsupport::LogCapture log;
  generaListaPaginasTeletextoModulo(nullptr, d, pags);
  // Generation stops at 255 pages and logs how many events were left out.
  EXPECT_EQ(pags.size(), 255u);
  for (auto* x : pags) delete x;
  EXPECT_TRUE(log.has("generaListaPaginasTeletextoModulo: 255 events of module 4 past 255 pages left out")) << log.dump();
}
