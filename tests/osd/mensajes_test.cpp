// The OSD sender's pass on fixture databases: the message page and its file,
// the display byte, the orders and their checks, the end of a message, and
// absent or locked databases.
#include "osd/mensajes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "../ppv/base_ppv.h"
#include "log_capture.h"
#include "osd/ciclo.h"
#include "quiet_stdout.h"

using namespace norva;
using namespace ppvtest;

namespace {

class EmisorOSD : public BasePPV {
 protected:
  void pasa() {
    testsupport::quietStdout([&] { emisor_.pasada(); });
  }
  tEmisorOSD emisor_{e_};
};

}  // namespace

TEST(ColoresOSD, OnlyTheExactDigitsOneToSeven) {
  for (const char* t : {"1", "2", "7"}) EXPECT_EQ(colorDesdeTexto(t), t[0] - '0');
  for (const char* t : {"0", "8", "01", " 1", "", "a"}) EXPECT_EQ(colorDesdeTexto(t), 0) << t;
}

TEST_F(EmisorOSD, MessagePageFileAndOrders) {
  conf("msj_osd", "12/1");
  conf("msj_osd", "13/1");
  conf("msj_osd", "13/0");  // the later row wins: not shown
  conf("msj_osd_texto", "12/HELLO\nWORLD\nTHIRD");
  conf("msj_osd_texto", "12/IGNORED");
  conf("msj_osd_color", "12/1\n2");  // the third line has no colour
  pasa();
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=01/0", "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
  const std::string f = fichero("/tmp/teletex_mod_12_1.txt");
  ASSERT_GE(f.size(), 6u);
  EXPECT_EQ(f.substr(0, 6), std::string("\x01\x7F\x05\x05\x01\x0A", 6));
  const auto pags = paginasDe(f.substr(6));
  ASSERT_EQ(pags.size(), 1u);
  ASSERT_EQ(pags[0].rows.size(), 2u);  // row 1 is the header
  EXPECT_EQ(pags[0].header.substr(0, 8), std::string("\x0D\x01HELLO\0", 8));
  EXPECT_EQ(pags[0].rows[0].text.substr(0, 8), std::string("\x0D\x02WORLD ", 8));
  EXPECT_EQ(pags[0].rows[1].text.substr(0, 8), std::string("\x0D THIRD ", 8));  // colour 0 goes as a blank

  // The same message: no new file, no new order (queued or in force).
  pasa();
  EXPECT_EQ(cola().size(), 2u);
  aplicaCola();
  pasa();
  EXPECT_TRUE(cola().empty());

  // Audio alone keeps the content; the background makes a new version.
  conf("msj_osd_audio", "12/1");
  pasa();
  EXPECT_TRUE(cola().empty());
  conf("msj_osd_color_trans", "12/1");
  pasa();
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 OSD_DATA=/tmp/teletex_mod_12_2.txt/0"}));
  EXPECT_EQ(fichero("/tmp/teletex_mod_12_2.txt").substr(0, 2), "\x02\x80");  // audio 128 + transparent 0
}

TEST_F(EmisorOSD, EndOfMessageOnceAndRetriedWhenNotQueued) {
  conf("msj_osd", "12/1");
  conf("msj_osd", "14/0");
  pasa();
  aplicaCola();
  config_.exec("UPDATE configuracion SET valor = '12/0' WHERE valor = '12/1'");
  // Another program holds the module database's write lock for 5 s: the
  // reads go on, the insert of the end order fails after its three attempts.
  reloj_.clearSleeps();
  const uint64_t desde = reloj_.micros();
  bool bloqueada = true;
  tralun_.exec("BEGIN IMMEDIATE");
  reloj_.onSleep([&] {
    if (bloqueada && reloj_.micros() - desde >= 5000000u) {
      tralun_.exec("COMMIT");
      bloqueada = false;
    }
  });
  testsupport::quietStdout([&] { emisor_.pasada(); });
  reloj_.onSleep(nullptr);
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_TRUE(cola().empty());
  // The end order goes in the next pass, once.
  pasa();
  pasa();
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=02FFFFFF/0"}));
}

// A pass that cannot read the settings (the configuration database held
// past every attempt, or not opening) changes nothing: the message later
// switched off still gets its end order.
TEST_F(EmisorOSD, FailedReadForgetsNoShownMessage) {
  for (const bool bloqueo : {true, false}) {
    SCOPED_TRACE(bloqueo ? "configuration database held" : "configuration database not opening");
    config_.exec("DELETE FROM configuracion");
    tralun_.exec("DELETE FROM variableModuloModif");
    conf("msj_osd", "12/1");
    pasa();
    aplicaCola();
    testsupport::LogCapture log;
    const std::string ruta = e_.webDB;
    if (bloqueo) config_.lock();
    else e_.webDB = root_.dir() + "/no/config.db";
    pasa();
    if (bloqueo) config_.unlock();
    e_.webDB = ruta;
    EXPECT_TRUE(log.contains("OSD settings not read, pass skipped")) << log.dump();
    EXPECT_TRUE(cola().empty());
    config_.exec("UPDATE configuracion SET valor = '12/0' WHERE valor = '12/1'");
    pasa();
    pasa();
    EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=02FFFFFF/0"}));
  }
}

// The sender restarted with a message shown: switched off while it was
// down, the message still gets its end order, once; still on, nothing new
// is queued.
TEST_F(EmisorOSD, RestartKeepsWhatIsShown) {
  conf("msj_osd", "12/1");
  conf("msj_osd", "14/1");
  pasa();
  aplicaCola();
  config_.exec("UPDATE configuracion SET valor = '12/0' WHERE valor = '12/1'");
  for (int vez = 0; vez < 2; ++vez) {
    tEmisorOSD reiniciado(e_);  // restart
    testsupport::quietStdout([&] { reiniciado.pasada(); });
  }
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=02FFFFFF/0"}));
  aplicaCola();
  tEmisorOSD reiniciado(e_);
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  EXPECT_TRUE(cola().empty());
  EXPECT_EQ(fichero("/tmp/.osd_mostrados"), "14\n");
}

// A kill right after a module's order to show its message is queued, the
// pass not over: the saved list already names the module, so the next run
// ends the message once it is switched off. The insert of the order waits
// on another program's write lock; once it goes through, the configuration
// database is held, which stops the pass at that point.
TEST_F(EmisorOSD, ShownListSavedBeforeTheOrderToShow) {
  conf("msj_osd", "12/1");
  conf("msj_osd", "14/0");  // switched off and never shown: not saved as shown
  reloj_.clearSleeps();
  int pausas = 0;
  std::string guardado = "(not read)";
  tralun_.exec("BEGIN IMMEDIATE");
  reloj_.onSleep([&] {
    if (++pausas == 1) {
      tralun_.exec("COMMIT");
      config_.lock();
    } else if (pausas == 2) {
      ASSERT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=01/0"}));
      guardado = fichero("/tmp/.osd_mostrados");
      config_.unlock();
    }
  });
  pasa();
  reloj_.onSleep(nullptr);
  EXPECT_EQ(pausas, 2);
  EXPECT_EQ(guardado, "12\n");
  // The run killed there: the next one ends the message switched off.
  aplicaCola();
  config_.exec("UPDATE configuracion SET valor = '12/0' WHERE valor = '12/1'");
  tEmisorOSD reiniciado(e_);
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=02FFFFFF/0"}));
}

// The shown list cannot be written (a folder at its name): a module it does
// not name is not switched to its message, so that a run killed meanwhile
// leaves none shown that the next run cannot end; one it already names
// goes on. Once the list takes the write, the order goes, and a restart
// ends the message switched off.
TEST_F(EmisorOSD, AModuleIsShownOnlyOnceTheListNamesIt) {
  conf("msj_osd", "14/1");
  pasa();
  aplicaCola();
  EXPECT_EQ(fichero("/tmp/.osd_mostrados"), "14\n");
  const std::string lista = root_.path("/tmp/.osd_mostrados");
  ASSERT_EQ(std::remove(lista.c_str()), 0);
  testsupport::makeDirs(lista);
  conf("msj_osd", "12/1");
  conf("msj_osd_texto", "14/CHANGED");
  pasa();
  // 14 is named by the list this run wrote: its new page goes out.
  EXPECT_EQ(cola(), (std::vector<std::string>{"14 OSD_DATA=/tmp/teletex_mod_14_2.txt/0"}));
  aplicaCola();
  {
    tEmisorOSD reiniciado(e_);  // the run killed, the list still a folder
    testsupport::quietStdout([&] { reiniciado.pasada(); });
  }
  EXPECT_TRUE(cola().empty());
  ASSERT_EQ(::rmdir(lista.c_str()), 0);
  pasa();
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=01/0", "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
  EXPECT_EQ(fichero("/tmp/.osd_mostrados"), "12\n14\n");
  aplicaCola();
  config_.exec("UPDATE configuracion SET valor = '12/0' WHERE valor = '12/1'");
  tEmisorOSD reiniciado(e_);
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  // (14's page goes again as version 1 after the restart.)
  const std::vector<std::string> c = cola();
  EXPECT_EQ(std::count(c.begin(), c.end(), "12 RVZ_M_SINT=02FFFFFF/0"), 1) << ::testing::PrintToString(c);
}

// A run started while its shown list cannot be read (the list moved away
// and a folder at its name, as a kill amid a failed write may leave it)
// takes nothing in it as empty: no module is switched to its message and
// nothing is written, and once the list reads again a message switched
// off meanwhile still gets its end order, once.
TEST_F(EmisorOSD, AListUnreadAtStartIsReadOnceItCanBe) {
  conf("msj_osd", "14/1");
  pasa();
  aplicaCola();
  ASSERT_EQ(fichero("/tmp/.osd_mostrados"), "14\n");
  const std::string lista = root_.path("/tmp/.osd_mostrados");
  ASSERT_EQ(std::rename(lista.c_str(), (lista + ".away").c_str()), 0);
  testsupport::makeDirs(lista);
  config_.exec("UPDATE configuracion SET valor = '14/0' WHERE valor = '14/1'");
  conf("msj_osd", "12/1");
  tEmisorOSD reiniciado(e_);
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  EXPECT_TRUE(cola().empty());
  ASSERT_EQ(::rmdir(lista.c_str()), 0);
  ASSERT_EQ(std::rename((lista + ".away").c_str(), lista.c_str()), 0);
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=01/0", "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0",
                                              "14 RVZ_M_SINT=02FFFFFF/0"}));
  EXPECT_EQ(fichero("/tmp/.osd_mostrados"), "12\n");
  aplicaCola();
  testsupport::quietStdout([&] { reiniciado.pasada(); });
  EXPECT_TRUE(cola().empty());
}

TEST_F(EmisorOSD, AbsentDatabasesFailCleanly) {
  conf("msj_osd", "12/1");
  e_.webDB = root_.dir() + "/no/config.db";
  e_.tralunDB = root_.dir() + "/no/tralun.db";
  testsupport::LogCapture log;
  pasa();
  EXPECT_EQ(e_.config, nullptr);
  EXPECT_TRUE(log.contains("initDb: Error opening data base: " + e_.webDB)) << log.dump();
  EXPECT_TRUE(reloj_.sleeps().empty());
  e_.webDB = config_.path();
  pasa();  // the module database still absent: the message goes nowhere
  EXPECT_EQ(e_.modulos, nullptr);
  EXPECT_TRUE(emisor_.registros().size() <= 1u);
  EXPECT_TRUE(cola().empty());
  e_.tralunDB = tralun_.path();
  pasa();
  EXPECT_EQ(cola(), (std::vector<std::string>{"12 RVZ_M_SINT=01/0", "12 OSD_DATA=/tmp/teletex_mod_12_1.txt/0"}));
}

TEST_F(EmisorOSD, TestModeRunsWithoutPause) {
  e_.test = true;
  e_.horaParaTest = 1171812600;  // 2007-02-18 15:30:00
  std::string salida;
  testing::internal::CaptureStdout();
  emisor_.pasada();
  emisor_.pausa();
  emisor_.pasada();
  salida = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(reloj_.sleeps().empty());
  EXPECT_NE(salida.find("*********horaParaTest: 15:30:00 2007-02-18 (1171812600)\n"), std::string::npos) << salida;
  EXPECT_NE(salida.find("*********horaParaTest: 16:00:00 2007-02-18 (1171814400)\n"), std::string::npos) << salida;
  EXPECT_EQ(e_.horaParaTest, 1171814400);
  // Normal mode: a minute's pause, no clock of its own, nothing printed.
  e_.test = false;
  testing::internal::CaptureStdout();
  emisor_.pausa();
  emisor_.pasada();
  salida = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{60}));
  EXPECT_EQ(e_.horaParaTest, 1171814400);
  EXPECT_EQ(salida.find("horaParaTest"), std::string::npos) << salida;
}
