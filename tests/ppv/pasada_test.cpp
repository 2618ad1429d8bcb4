// The pay-per-view pass on fixture databases: activation orders, video
// orders for an event in force, OSD pages and their page file for the other
// modules, and what a locked database or an unwritable file leaves.
#include "ppv/ciclo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base_ppv.h"
#include "db/errores.h"
#include "sys/log.h"
#include "listas_hex.h"
#include "ppv/asignacion.h"
#include "ppv/lista_eventos.h"
#include "log_capture.h"
#include "ppv/paginas.h"
#include "quiet_stdout.h"

using namespace norva;
using namespace ppvtest;

namespace {

const long kInicioPartido = 1711915200;  // 2024-03-31 20:00 UTC

class PasadaPPV : public BasePPV {
 protected:
  bool pasa() {
    bool r = false;
    testsupport::quietStdout([&] { r = servicio_.pasada(); });
    return r;
  }
  // Module 7 (video, its permit matches event 0 of service 1) and module 12
  // (no matching permit: OSD), both with PPV identifier 3.
  void dosModulos() {
    for (long dir : {7L, 12L}) {
      modulo(dir, "XEV-K602");
      conf("ppv_d+", std::to_string(dir) + "/3");
      variable(dir, "PID_PPV_D+", "3");
    }
    variable(7, "V_INFO_PPV_D+", "5");  // module 7 reports the list of identifier 3
    variable(7, "INFO_PPV_D+",
             hex(lista(5, {{{0x00, 0x2A, 0x04, 0x4B, 0x00, 0x01}}, {{0x00, 0x2B, 0x04, 0x4B, 0x00, 0x01}}},
                       {{1, 0, fecha(2024, 3, 31, 20, 0), fecha(2024, 3, 31, 21, 45)}},
                       {{{0x41, 0x06}, {0x35, 0xEB}, "FUTBOL"}})));
    variable(7, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xEB}})));
    variable(12, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xED}})));
  }
  tServicioPagoPPV servicio_{e_};
};

}  // namespace

TEST_F(PasadaPPV, ActivationOrdersFollowTheConfiguration) {
  modulo(7, "XEV-K602");
  modulo(8, "XEV-K701");
  modulo(9, "XEV-K701");
  modulo(11, "KAB-100");
  conf("ppv_d+", "7/4");
  conf("ppv_d+", "7/3");       // a later row wins
  conf("ppv_d+", "8/0");       // switched off
  conf("ppv_d+", "10/2/1");    // three parts: ignored
  conf("ppv_d+", "11/2");      // another model
  conf("ppv_d+_operador", "7/12");
  conf("ppv_d+_operador", "8/0");
  variable(7, "PID_PPV_D+", "5");
  variable(8, "PID_PPV_D+", "3");
  variable(9, "PID_PPV_D+", "4");  // not configured
  variable(7, "OPERADOR_PPV_D+", "11");
  variable(8, "OPERADOR_PPV_D+", "0");
  testsupport::LogCapture log;
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola(), (std::vector<std::string>{"7 PID_PPV_D+=3/0", "8 PID_PPV_D+=0/0", "9 PID_PPV_D+=0/0",
                                               "7 OPERADOR_PPV_D+=12/0", "7 RVZ_M_SINT=01/0",
                                               "7 OSD_DATA=/tmp/teletex_mod_7_1.txt/0"}));
  EXPECT_TRUE(log.has("grabaOrdenNuevo: Module with dir: 11 does not support D+ ticket office funcionality"));
  EXPECT_TRUE(log.has("checkEstadoActivacionModulos: Module with ID: 9 PID is nonzero"));
  // One second per module left after the switched-off ones (7 and 9), then the minute.
  servicio_.pausa();
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 1, 60}));

  // Pending or taken, any value blocks another identifier order.
  tralun_.exec("UPDATE variableModuloModif SET leidoControlTralun = 1 WHERE dirTralun = 7");
  config_.exec("UPDATE configuracion SET valor = '7/6' WHERE valor = '7/3'");
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola().size(), 6u) << ::testing::PrintToString(cola());
}

// An event list is read again only when a module reports another version
// than the stored list's: with the same version its row is not looked at.
TEST_F(PasadaPPV, AnEventListIsReadAgainOnlyForAnotherVersion) {
  dosModulos();
  reloj_.set(kInicioPartido - 600);
  ASSERT_TRUE(pasa());
  variable(7, "INFO_PPV_D+", "00");  // no list: refused if it were read
  testsupport::LogCapture log;
  ASSERT_TRUE(pasa());
  EXPECT_FALSE(log.contains("events list interpreting data")) << log.dump();
  variable(7, "V_INFO_PPV_D+", "6");
  ASSERT_TRUE(pasa());
  EXPECT_TRUE(log.has("actualizaListasEventos: Error pid:3 events list interpreting data ")) << log.dump();
}

TEST_F(PasadaPPV, EventInForceTunesTheModuleOthersGetTheirOsdFile) {
  dosModulos();
  reloj_.set(kInicioPartido - 600);  // within the 900 s lead
  testsupport::LogCapture log;
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola(), (std::vector<std::string>{"7 RVZ_M_SINT=02002B044B0001/0", "12 RVZ_M_SINT=01/0",
                                               "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
  EXPECT_TRUE(log.has("asignarEventosAModulos: Event assigned: 4106_35EB: FUTBOL to module: 7")) << log.dump();
  EXPECT_TRUE(log.has("main: NO OSD sent to module 7, video activated"));

  const std::string f = fichero("/tmp/teletex_mod_12_1.txt");
  ASSERT_GE(f.size(), 6u);
  EXPECT_EQ(f.substr(0, 6), std::string("\x01\x7F\x05\x05\x02\x0A", 6));
  const auto pags = paginasDe(f.substr(6));
  ASSERT_EQ(pags.size(), 2u);
  EXPECT_EQ(textoFila(pags[0], 2), std::string(kTituloOSD).insert(0, 2, ' '));
  EXPECT_EQ(textoFila(pags[0], 3), "  POR CORTESIA DEL HOTEL,");
  EXPECT_EQ(textoFila(pags[0], 12), std::string(11, ' ') + kTelefonoVentas);
  EXPECT_EQ(textoFila(pags[1], 3), "  AS A COURTESY OF THE HOTEL, IN THIS");
  EXPECT_EQ(textoFila(pags[1], 6), std::string(6, ' ') + "LEAGUE FREE OF CHARGE");
  // Byte for byte the page the teletext library makes of the same rows.
  norva::tTeletextPage esperada(1, 0);
  esperada.addText(kTituloOSD, 2, 1, 6, true);
  const char* const lineas[] = {"POR CORTESIA DEL HOTEL,", "EN ESTE CANAL PODRA DISFRUTAR", "DE LOS MEJORES PARTIDOS",
                                "DE LA PROXIMA JORNADA DE LIGA", "SIN COSTE ADICIONAL", nullptr,
                                "SI DESEA DISFRUTAR EN SU HOGAR", "DE LA PROGRAMACION DE DIGITAL+,",
                                "ABONESE LLAMANDO AL"};
  for (int i = 0; i < 9; ++i) {
    if (lineas[i] != nullptr) esperada.addText(lineas[i], 3 + i, 1, 7, true);
  }
  esperada.addText(kTelefonoVentas, 12, 10, 7, true);
  std::vector<char> buffer(2000);
  const int n = esperada.saveToString(buffer.data(), true);
  EXPECT_EQ(f.substr(6, size_t(n)), std::string(buffer.data(), size_t(n)));

  // The same state again: nothing new, no file rewritten.
  ::chmod((root_.dir() + "/tmp/teletex_mod_12_1.txt").c_str(), 0444);
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola().size(), 3u);
  EXPECT_FALSE(testsupport::readFile(root_.dir() + "/tmp/teletex_mod_12_2.txt").size());

  // Applied by the main daemon: still nothing, as the module holds it all.
  aplicaCola();
  variable(7, "ID_SERVICE", "002B");
  ASSERT_TRUE(pasa());
  EXPECT_TRUE(cola().empty()) << ::testing::PrintToString(cola());

  // After a restart every module gets its file once, although it names the path.
  {
    tServicioPagoPPV reiniciado(e_);
    testsupport::quietStdout([&] { reiniciado.pasada(); });
    EXPECT_EQ(cola(), (std::vector<std::string>{"12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
    aplicaCola();
  }

  // The event ends: module 7 gets the OSD, from version 1, sent although it may name that path.
  reloj_.set(kInicioPartido + 6300);
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola(), (std::vector<std::string>{"7 RVZ_M_SINT=01/0", "7 OSD_DATA=/tmp/teletex_mod_7_1.txt/0"}));
}

// A module allowed two events in force at once shows the one of its newest
// permit; a second list that also allows it finds it assigned.
TEST_F(PasadaPPV, NewestPermitChoosesTheEvent) {
  dosModulos();
  variable(7, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xED}, {0x41, 0x06, 0x35, 0xEB}})));
  variable(7, "INFO_PPV_D+",
           hex(lista(5, {{{0, 1, 0, 2, 0, 3}}, {{0, 4, 0, 5, 0, 6}}},
                     {{0, 0, fecha(2024, 3, 31, 19, 0), fecha(2024, 3, 31, 21, 0)},
                      {1, 1, fecha(2024, 3, 31, 19, 0), fecha(2024, 3, 31, 21, 0)}},
                     {{{0x41, 0x06}, {0x35, 0xEB}, "A"}, {{0x41, 0x06}, {0x35, 0xED}, "B"}})));
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola().front(), "7 RVZ_M_SINT=02000400050006/0");
  // A newer permit does not move an assignment while it lasts.
  variable(7, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xEB}, {0x41, 0x06, 0x35, 0xED}})));
  tralun_.exec("DELETE FROM variableModuloModif");
  ASSERT_TRUE(pasa());
  EXPECT_EQ(servicio_.estado().asignaciones.at(7).evento.Nombre, "B");
}

// An assignment is made from the lead time (900 s by default) before its
// schedule's start, lasts to the second before its end, and ends at the end
// or when the clock goes back beyond the lead.
TEST_F(PasadaPPV, AnAssignmentLastsFromTheLeadBeforeItsStartToItsEnd) {
  std::map<long, tListaEventosPPV> listas;
  std::map<long, std::vector<tPermisoPPV>> permitidos;
  std::ostringstream eco;
  ASSERT_TRUE(cargaLista(listas[3],
                         hex(lista(5, {{{0x00, 0x2A, 0x04, 0x4B, 0x00, 0x01}}},
                                   {{0, 0, fecha(2024, 3, 31, 20, 0), fecha(2024, 3, 31, 21, 45)}},
                                   {{{0x41, 0x06}, {0x35, 0xEB}, "FUTBOL"}})),
                         eco));
  ASSERT_TRUE(cargaListaPermisos(hex(permisos({{0x41, 0x06, 0x35, 0xEB}})), permitidos[7]));
  const struct {
    long segundos;  // from the start
    bool asignado;
  } pasos[] = {{-901, false}, {-900, true}, {-901, false}, {0, true}, {6299, true}, {6300, false}};
  std::map<long, tAsignacionVideo> asignaciones;
  testsupport::LogCapture log;
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.segundos);
    testsupport::quietStdout([&] {
      obtenerAsignacionesDeVideoAModulos(config_.handle(), kInicioPartido + p.segundos, listas, permitidos,
                                         asignaciones);
    });
    EXPECT_EQ(asignaciones.count(7), p.asignado ? 1u : 0u);
  }
  EXPECT_EQ(log.count("obtenerAsignacionesDeVideoAModulos: Video module 7 outside current time. END."), 2u)
      << log.dump();
}

TEST_F(PasadaPPV, PermittedEventsArePagedTwoByTwoInLocalTime) {
  dosModulos();
  variable(12, "PERM_PPV_D+", hex(permisos({{0x41, 0x06, 0x35, 0xED}, {0x41, 0x06, 0x35, 0xEB}})));
  variable(7, "INFO_PPV_D+",
           hex(lista(5, {{{0, 1, 0, 2, 0, 3}}},
                     {{0, 0, fecha(2024, 3, 31, 0, 30), fecha(2024, 3, 31, 21, 45)},
                      {0, 1, fecha(2024, 4, 1, 20, 0), fecha(2024, 4, 1, 22, 0)},
                      {0, 0, fecha(2024, 4, 2, 20, 0), fecha(2024, 4, 2, 22, 0)}},
                     {{{0x41, 0x06}, {0x35, 0xEB}, "LIGA A"}, {{0x41, 0x06}, {0x35, 0xED}, "LIGA B"}})));
  testsupport::writeFile(root_.path("/etc/zeltimezone_ESP_1.zeltz"), "120\n120\n0\n");
  conf("codtimezone", "ESP");
  conf("subtimezone", "1");
  conf("ppv_d+_osd_tit", "12/MI TITULO");
  variable(7, "PERM_PPV_D+", hex(permisos({})));
  reloj_.set(1711843200);  // 2024-03-31 00:00 UTC
  ASSERT_TRUE(pasa());
  const auto pags = paginasDe(fichero("/tmp/teletex_mod_12_1.txt").substr(6));
  ASSERT_EQ(pags.size(), 2u);
  // Newest permit (35ED) first: LIGA B, then both LIGA A schedules.
  EXPECT_EQ(textoFila(pags[0], 2), "  MI TITULO");
  EXPECT_EQ(textoFila(pags[0], 4), "  LIGA B");
  EXPECT_EQ(textoFila(pags[0], 5), "   (01-04-2024 22:00)");
  EXPECT_EQ(textoFila(pags[0], 7), "  LIGA A");
  EXPECT_EQ(textoFila(pags[0], 8), "   (31-03-2024 02:30)");
  EXPECT_EQ(textoFila(pags[0], 10), std::string(" ") + kPieOSD1);
  EXPECT_EQ(textoFila(pags[1], 4), "  LIGA A");
  EXPECT_EQ(textoFila(pags[1], 5), "   (02-04-2024 22:00)");
  EXPECT_EQ(textoFila(pags[1], 11), std::string(" ") + kPieOSD2);
}

// The page file is replaced whole; when it cannot be written the module's
// record and the queue stay as they were, and the next pass writes it.
TEST_F(PasadaPPV, UnwritableFileQueuesNothingUntilWritten) {
  dosModulos();
  reloj_.set(kInicioPartido - 600);  // module 7 on video
  // A folder holding a file stands at the name: nothing can be renamed onto it.
  const std::string bloqueo = root_.dir() + "/tmp/teletex_mod_12_1.txt";
  testsupport::makeDirs(bloqueo + "/x");
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola(), (std::vector<std::string>{"7 RVZ_M_SINT=02002B044B0001/0", "12 RVZ_M_SINT=01/0"}));
  EXPECT_TRUE(servicio_.estado().registros.empty());
  ::remove((bloqueo + "/x").c_str());
  ::remove(bloqueo.c_str());
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola(), (std::vector<std::string>{"7 RVZ_M_SINT=02002B044B0001/0", "12 RVZ_M_SINT=01/0",
                                               "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
  EXPECT_EQ(fichero("/tmp/teletex_mod_12_1.txt")[0], '\x01');
}

// The debug files (event lists and each OSD module's events) are created or
// truncated at the names in the operator's debug folder; a link there (to
// an older file, or to one not made yet) is followed and stays.
TEST_F(PasadaPPV, DebugFilesFollowALink) {
  dosModulos();
  reloj_.set(kInicioPartido - 600);
  e_.pathFicherosDebug = root_.dir() + "/tmp/ppvdebug";
  const std::string lista = root_.path("/data/lista.txt"), permisos = root_.path("/data/permisos.txt");
  testsupport::writeFile(lista, std::string(10000, '\x02'));  // an older, longer file
  const std::vector<std::pair<std::string, std::string>> enlaces = {{"/3.txt", lista},
                                                                   {"/permisos_modulo_12.txt", permisos}};
  testsupport::makeDirs(e_.pathFicherosDebug);
  for (const auto& [n, destino] : enlaces)
    ASSERT_EQ(::symlink(destino.c_str(), (e_.pathFicherosDebug + n).c_str()), 0) << n;
  ASSERT_TRUE(pasa());
  for (const auto& [n, destino] : enlaces) {
    struct stat st {};
    ASSERT_EQ(::lstat((e_.pathFicherosDebug + n).c_str(), &st), 0) << n;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << n;
    EXPECT_EQ(::access(destino.c_str(), F_OK), 0) << n;
  }
  EXPECT_EQ(testsupport::readFile(lista).find('\x02'), std::string::npos) << "truncated";
  EXPECT_NE(testsupport::readFile(lista).find("FUTBOL"), std::string::npos);
}

// A database held by another program for 5 s: the pass queues nothing it
// could not check, and the next passes queue every order once.
TEST_F(PasadaPPV, LockedDatabaseLosesNothingAndQueuesNothingTwice) {
  dosModulos();
  modulo(9, "XEV-K602");
  conf("ppv_d+", "9/4");
  variable(9, "PID_PPV_D+", "1");
  reloj_.set(kInicioPartido - 600);
  std::vector<std::string> esperada{"7 RVZ_M_SINT=02002B044B0001/0", "9 PID_PPV_D+=4/0", "12 RVZ_M_SINT=01/0",
                                    "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0", "9 RVZ_M_SINT=01/0",
                                    "9 OSD_DATA=/tmp/teletex_mod_9_1.txt/0"};
  std::sort(esperada.begin(), esperada.end());
  // The lock is taken after the vez-th pause of the pass (before it for 0)
  // and held for 5 s of the clock; a fresh service each time, as after a restart.
  for (int vez = 0; vez < 12; ++vez) {
    tralun_.exec("DELETE FROM variableModuloModif");
    tServicioPagoPPV servicio(e_);
    int pausas = 0;
    bool bloqueada = false, hecho = false;
    uint64_t desde = 0;
    auto bloquea = [&] {
      tralun_.lock();
      bloqueada = true;
      desde = reloj_.micros();
    };
    if (vez == 0) bloquea();
    reloj_.onSleep([&] {
      ++pausas;
      if (!bloqueada && !hecho && pausas == vez) {
        bloquea();
      } else if (bloqueada && reloj_.micros() - desde >= 5000000u) {
        tralun_.unlock();
        bloqueada = false;
        hecho = true;
      }
    });
    testsupport::quietStdout([&] {
      servicio.pasada();
      if (bloqueada) tralun_.unlock();
      bloqueada = false;
      hecho = true;
      servicio.pasada();
      servicio.pasada();
    });
    reloj_.onSleep(nullptr);
    std::vector<std::string> hay = cola();
    std::sort(hay.begin(), hay.end());
    EXPECT_EQ(std::adjacent_find(hay.begin(), hay.end()), hay.end()) << "lock after pause " << vez;
    EXPECT_TRUE(std::includes(hay.begin(), hay.end(), esperada.begin(), esperada.end()))
        << "lock after pause " << vez << ": " << ::testing::PrintToString(hay);
    // When the event list could not be read in time, module 7 showed its
    // OSD before its video: nothing else may be there.
    hay.erase(std::remove_if(hay.begin(), hay.end(),
                             [](const std::string& o) {
                               return o == "7 RVZ_M_SINT=01/0" || o == "7 OSD_DATA=/tmp/teletex_mod_7_1.txt/0";
                             }),
              hay.end());
    EXPECT_EQ(hay, esperada) << "lock after pause " << vez;
  }
}
TEST_F(PasadaPPV, ADatabaseThatDoesNotOpenSkipsThePass) {
  dosModulos();
  e_.tralunDB = root_.dir() + "/no/such/folder/tralun.db";
  testsupport::LogCapture log;
  EXPECT_FALSE(pasa());
  EXPECT_TRUE(log.contains("initDb: Error opening data base: " + e_.tralunDB + ":")) << log.dump();
  EXPECT_EQ(e_.modulos, nullptr);
  servicio_.pausa();
  EXPECT_EQ(reloj_.sleepSeconds().back(), 60u);
  e_.tralunDB = tralun_.path();
  ASSERT_TRUE(pasa());
  EXPECT_EQ(cola().size(), 4u);
}

namespace {

// The permits of a pass as "<address>: oooo/ssss ..." (operator and session
// bytes in hexadecimal).
std::vector<std::string> permisosDe(const tEstadoPPV& estado) {
  std::vector<std::string> r;
  for (const auto& [dir, lista] : estado.permisos) {
    std::string t = std::to_string(dir) + ":";
    for (const tPermisoPPV& p : lista) {
      char b[16];
      std::snprintf(b, sizeof b, " %02X%02X/%02X%02X", p.operador[0], p.operador[1], p.sesion[0], p.sesion[1]);
      t += b;
    }
    r.push_back(t);
  }
  return r;
}

}  // namespace

// Test mode: the start clock of each program, the clock printed and used by
// the pass, the test permits of module 1, and the pause with the clock's
// step; normal mode for comparison.
TEST_F(PasadaPPV, TestModeClockPermitsAndPause) {
  struct Arranque {
    tArranquePPV arranque;
    bool doTest;
    time_t reloj;  // 0: no test mode
  };
  // The start-up sets the process's time zone, error style and log mask:
  // they are put back for the other tests.
  const char* tz = std::getenv("TZ");
  const std::string tzAntes = tz != nullptr ? tz : "";
  const norvadb::ErrorStyle estilo = norvadb::errorStyle();
  const int mascara = sys::logMask();
  for (const Arranque& a : std::vector<Arranque>{{{"ppv", 2008, 9, 25, 17, 30, {}, {}}, true, 1222363800},
                                                 {{"osd", 2007, 2, 18, 15, 30, {}, {}}, true, 1171812600},
                                                 {{"ppv", 2008, 9, 25, 17, 30, {}, {}}, false, 0}}) {
    SCOPED_TRACE(std::string(a.arranque.ident) + (a.doTest ? " --doTest" : ""));
    std::vector<std::string> args = {a.arranque.ident, "--webDB", config_.path(), "--tralunDB", tralun_.path()};
    if (a.doTest) args.push_back("--doTest");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    tEntornoPPV entorno;
    EXPECT_EQ(arrancaPPV(int(args.size()), argv.data(), a.arranque, entorno), -1);
    EXPECT_EQ(entorno.test, a.doTest);
    if (a.doTest) {
      EXPECT_EQ(entorno.horaParaTest, a.reloj);
      EXPECT_EQ(entorno.ahora(), a.reloj) << "the pass's time is the test clock";
    } else {
      EXPECT_EQ(entorno.ahora(), reloj_.now());
    }
  }
  if (tz != nullptr)
    ::setenv("TZ", tzAntes.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  norvadb::setErrorStyle(estilo);
  sys::logSetMask(mascara);

  struct Modo {
    bool test;
    std::vector<std::string> salida;
    std::vector<std::string> permisos;
    uint64_t pausa;
    time_t paso;
  };
  const std::vector<Modo> modos = {
      {true,
       {"*********horaParaTest: 17:30:00 2008-09-25 (1222363800)", "*********horaParaTest: 17:35:00 2008-09-25 (1222364100)"},
       {"1: 4106/35EB 4106/35ED"},
       5,
       300},
      {false, {}, {}, 60, 0},
  };
  for (const Modo& m : modos) {
    SCOPED_TRACE(m.test ? "test mode" : "normal mode");
    tServicioPagoPPV servicio(e_);
    e_.test = m.test;
    e_.horaParaTest = 1222363800;
    testsupport::LogCapture log;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(servicio.pasada());
    reloj_.clearSleeps();
    servicio.pausa();
    const std::vector<uint64_t> pausas = reloj_.sleepSeconds();
    ASSERT_TRUE(servicio.pasada());
    std::istringstream salida(testing::internal::GetCapturedStdout());
    std::vector<std::string> lineas;
    for (std::string l; std::getline(salida, l);)
      if (l.find("horaParaTest") != std::string::npos) lineas.push_back(l);
    EXPECT_EQ(lineas, m.salida);
    EXPECT_EQ(permisosDe(servicio.estado()), m.permisos);
    EXPECT_EQ(pausas, (std::vector<uint64_t>{m.pausa}));
    EXPECT_EQ(e_.horaParaTest, 1222363800 + m.paso);
    EXPECT_EQ(log.has("obtenerAsignacionesDeVideoAModulos: *********Using time for Test: 17:35:00 2008-09-25 (1222364100)"),
              m.test)
        << log.dump();
  }
}
