// The trap sender's cycle in process with a recording stand-in of the trap
// tool: alarm rows to trap programs, the rows it closes, the module lists,
// informs repeated while nobody answers, a locked database and a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/decodifica.h"
#include "trapcast/descriptores.h"

namespace {

using V = std::vector<std::string>;
const std::string P = norva::kPrefijoOID;

// The words of a recorded run.
V palabras(const std::string& linea) {
  V v;
  size_t a = 0;
  while (a < linea.size()) {
    size_t b = linea.find(' ', a);
    if (b == std::string::npos) b = linea.size();
    v.push_back(linea.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// Runs whose trap identifier (word 8 of the recorded arguments) is `oid`.
std::vector<V> runsDe(const testsupport::RecordingStandin& s, const std::string& oid) {
  std::vector<V> r;
  for (const std::string& l : s.runs()) {
    V w = palabras(l);
    if (w.size() > 8 && w[8] == oid) r.push_back(w);
  }
  return r;
}

TEST(CicloTrapcast, HeartbeatAndSvcRowsAreClosed) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("heartbeat\nsvc\n");
  b.conf("siglevelctl_modelolector", "KRO-200");
  b.conf("identifica_LOCALIZACION", "Azotea");
  const long hb = b.alarma("heartbeat", "x");
  const long svc = b.alarma("svc", "(2) 1:2:3:4 5:6:7:8 ");
  b.arranca();
  b.pasadas(2);
  auto filas = b.status_.query("SELECT idAlarma, timeRecover FROM alarma ORDER BY idAlarma");
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_NE(*filas[0][1], "0");
  EXPECT_NE(*filas[1][1], "0");
  ASSERT_EQ(runsDe(trap, P + ".3.8").size(), 1u);
  const auto s = runsDe(trap, P + ".3.9");
  ASSERT_EQ(s.size(), 1u);
  // Serial number, common block, count, then the two services.
  ASSERT_EQ(s[0].size(), 9u + 3 * (1 + 3 + 1 + 8));
  EXPECT_EQ(V(s[0].begin() + 21, s[0].begin() + 24), (V{P + ".2.3.21", "i", "2"}));
  EXPECT_EQ(s[0].back(), "8");
  (void)hb;
  (void)svc;

  // A malformed service row is closed without a notification.
  b.alarma("svc", "(5) 1:2:3:4 ");
  b.pasadas(2);
  EXPECT_EQ(b.status_.query("SELECT COUNT(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
  EXPECT_EQ(runsDe(trap, P + ".3.9").size(), 1u);
}

TEST(CicloTrapcast, ChangedModuleListIsANewError) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("modulealarm\nsyncadquired\n");
  const long id = b.alarma("modulealarm", "(3) 21_4:1/5.0 ");
  b.alarma("syncadquired", "(4) 2 4 ");
  b.arranca();
  b.pasadas(2);
  auto m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0][11], "100");
  auto s = runsDe(trap, P + ".3.3");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][11], "0101");

  b.status_.exec("UPDATE alarma SET valorSNMP = '(3) 21_4:1/5.0 21_9:3/1.0 ' WHERE idAlarma = " + std::to_string(id));
  b.pasadas(2);
  m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1][11], "101");
  // A hostile count does not size anything.
  b.status_.exec("UPDATE alarma SET valorSNMP = '(999999999) 21_4:1/5.0 ' WHERE idAlarma = " + std::to_string(id));
  b.pasadas(2);
  m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2][11], "not");  // "not available", split at the blank by the record
}

TEST(CicloTrapcast, ModuleDetailsOneByOne) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("modulealarm_detalle\n");
  b.conf("SNMP_modulos_extendido_activados", "3\n7\n");
  b.alarma("modulealarm", "(9) 21_4:3/1.0 8_0:7/9.0 ");
  b.arranca();
  // The second detail goes once the trap program of the first has ended,
  // which a loaded machine may put off past the next pass: passes until
  // both are recorded, each after a short real pause.
  for (int i = 0; i < 100 && runsDe(trap, P + ".3.6").size() < 2; ++i) {
    b.pasadas(1);
    ::usleep(20000);
  }
  const auto d = runsDe(trap, P + ".3.6");
  ASSERT_GE(d.size(), 2u);
  EXPECT_EQ(d[0][14], "3");
  EXPECT_EQ(d[0][17], norva::nombreModelo(21, 4));
  EXPECT_EQ(V(d[0].begin() + 20, d[0].end()), (V{"INPUT_DATA", ":"}));
  EXPECT_EQ(d[1][14], "7");
  // Type 8 has no model name: "not available", two words in the record.
  EXPECT_EQ(V(d[1].begin() + 17, d[1].end()), (V{"not", "available", P + ".2.2.4.1.5", "s", "TSA6057", "EEPROM"}));
}

TEST(CicloTrapcast, InformRepeatedWhileNoManagerAnswers) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin(1);  // the inform times out
  b.confBasica("tralunstats ACK\n");
  b.alarma("tralunstats", "x");
  b.arranca();
  // Passes until the condition holds, each after a short real pause: the
  // trap program is a real process, which ends when the machine lets it (an
  // emulated board is slow), not on the test's clock.
  auto pasadasHasta = [&](auto condicion) {
    for (int i = 0; i < 400 && !condicion(); ++i) {
      b.pasadas(1);
      ::usleep(20000);
    }
    return condicion();
  };
  ASSERT_TRUE(pasadasHasta([&] { return runsDe(trap, P + ".3.2").size() >= 5; }));
  auto r = runsDe(trap, P + ".3.2");
  EXPECT_EQ(V(r[0].begin(), r[0].begin() + 2), (V{"-v2c", "-Ci"}));
  trap.setExitStatus(0);
  const size_t antes = runsDe(trap, P + ".3.2").size();
  ASSERT_TRUE(pasadasHasta([&] {
    return runsDe(trap, P + ".3.2").size() > antes &&
           b.traps().d[norva::kTralunstats].estadoLanzamiento == norva::kLanzadoBien;
  }));
  const size_t hechos = runsDe(trap, P + ".3.2").size();
  b.pasadas(3);
  ::usleep(200000);
  b.pasadas(1);
  EXPECT_EQ(runsDe(trap, P + ".3.2").size(), hechos) << "an answered inform is not repeated";
}

// A status database locked longer than the attempts last is no recovery.
TEST(CicloTrapcast, LockedStatusDatabase) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\n");
  b.alarma("temperatura", "55");
  b.arranca();
  b.pasadas(1);
  ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
  b.status_.lock();
  b.pasadas(2);
  b.status_.unlock();
  b.pasadas(2);
  const auto r = runsDe(trap, P + ".3.7");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][11], "ON");
}

// A restart in the same boot: an unchanged alarm is not sent again, a
// series cut short goes on, and a change while it was down is sent.
TEST(CicloTrapcast, RestartKeepsWhatWasSent) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\nnummodulos\nColdStart\n");
  b.conf("SNMP_numero_traps", "3");
  b.conf("SNMP_tiempo_entre_traps", "6");
  const long t = b.alarma("temperatura", "60");
  b.alarma("nummodulos", "2");
  b.arranca();
  b.pasadas(1);  // 4 s: the first of three sends
  ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
  ASSERT_EQ(runsDe(trap, ".1.3.6.1.6.3.1.1.5.1").size(), 1u);

  b.arranca();  // restart
  b.pasadas(6);
  EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 3u);
  EXPECT_EQ(runsDe(trap, P + ".3.1").size(), 3u);
  EXPECT_EQ(runsDe(trap, ".1.3.6.1.6.3.1.1.5.1").size(), 3u);

  b.arranca();
  b.pasadas(6);
  EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 3u);

  b.recupera(t);
  b.arranca();
  b.pasadas(6);
  const auto r = runsDe(trap, P + ".3.7");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[3][11], "OFF");
}

}  // namespace

namespace {

// The alarm controller closes the row and rewrites its list in one update:
// one recovery notification, carrying the new list.
TEST(CicloTrapcast, RecoveryWithANewList) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("nivelsalida\n");
  b.conf("SNMP_tiempo_entre_traps", "5");
  const long id = b.alarma("nivelsalida", "(0) ");
  b.arranca();
  b.pasadas(3);
  b.status_.exec("UPDATE alarma SET timeRecover = 1700000000, valorSNMP = '(9) ' WHERE idAlarma = " + std::to_string(id));
  b.pasadas(4);
  const auto r = runsDe(trap, P + ".3.4");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][11], "not");
  EXPECT_EQ(r[1][11], "000000000");
}

}  // namespace

namespace {

// A trap program still running after the pause is looked at again in the
// next pass and not started a second time.
TEST(CicloTrapcast, RunningTrapProgramIsNotStartedAgain) {
  bancotrap::Banco b;
  const std::string runs = b.root_.dir() + "/runs";
  // The trap program runs until the test lets it end (removes the hold
  // file), however slowly the passes go.
  const std::string hold = b.root_.dir() + "/hold";
  testsupport::writeFile(hold, "");
  testsupport::writeFile(b.root_.path("/usr/bin/snmptrap"), "#!/bin/sh\necho x >> '" + runs + "'\nwhile [ -e '" +
                                                                hold + "' ]; do sleep 0.05; done\n");
  ::chmod(b.root_.path("/usr/bin/snmptrap").c_str(), 0755);
  b.confBasica("tralunstats\n");
  b.conf("SNMP_traps_continuamente", "1");
  b.conf("SNMP_tiempo_entre_traps", "0");
  b.alarma("tralunstats", "x");
  b.arranca();
  b.pasadas(2);  // eight passes, all within the program's run
  EXPECT_EQ(testsupport::readFile(runs), "x\n");
  EXPECT_EQ(b.traps().d[norva::kTralunstats].estadoLanzamiento, norva::kEnMarcha);
  ::unlink(hold.c_str());
}

// cam and ber carry the unit's readings.
TEST(CicloTrapcast, CamAndBerCarryTheUnitReadings) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("cam\nber\n");
  b.modulos_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES "
                  "('ZOX9_71', 1, '77'), ('ZOX9_25', 1, '0A1F03')");
  b.alarma("cam", "x");
  b.alarma("ber", "y");
  b.arranca();
  b.pasadas(1);
  const auto cam = runsDe(trap, P + ".3.10");
  ASSERT_EQ(cam.size(), 1u);
  EXPECT_EQ(V(cam[0].begin() + 9, cam[0].begin() + 15), (V{P + ".2.3.11", "s", "77", P + ".2.1.3", "s", "SN0042"}));
  const auto ber = runsDe(trap, P + ".3.11");
  ASSERT_EQ(ber.size(), 1u);
  EXPECT_EQ(V(ber[0].begin() + 9, ber[0].begin() + 18),
            (V{P + ".2.3.17", "s", "ON", P + ".2.3.10", "s", "0A.31E-03", P + ".2.1.3", "s", "SN0042"}));
}

}  // namespace
