// The program sigwatch as the start scripts run it: command line, and
// normal mode beside the main daemon tralun on a simulated rack with the
// simulated detector (the whole gain-control loop, an output-power order
// through a SIGKILL and a locked database).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "program_run.h"
#include "rack/models/kop_module.h"
#include "rack/root_line.h"
#include "rack/sim_rack.h"
#include "rfdetector/detector_module.h"
#include "sigwatch/opciones.h"
#include "sigwatch/sigwatch_main.h"
#include "sys/log.h"
#include "temp_root.h"

namespace {

struct Salida {
  int estado = -1;
  std::string out, err;
};

class Programa : public ::testing::Test {
 protected:
  pid_t lanza(const char* programa, const std::vector<std::string>& args, const std::string& nombre,
              const std::vector<std::string>& entorno = {}) {
    return programas_.add(testsupport::startProgram(programa, args, entorno, root_.dir() + "/" + nombre + ".out",
                                                    root_.dir() + "/" + nombre + ".err"));
  }
  Salida ejecuta(const std::vector<std::string>& args) {
    Salida s;
    s.estado = testsupport::waitProgram(lanza(SIGWATCH_PATH, args, "sigwatch"));
    s.out = testsupport::readFile(root_.dir() + "/sigwatch.out");
    s.err = testsupport::readFile(root_.dir() + "/sigwatch.err");
    return s;
  }
  testsupport::TempRoot root_;
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST(Arranque, TheLogIsOpenedToReachTheConsoleWhenTheLoggerIsDown) {
  sys::logOpen("prueba", 0);
  std::string programa = "sigwatch", version = "-v";
  char* argv[] = {programa.data(), version.data(), nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(norva::ejecutaSigwatch(2, argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sigwatch version 0.1\n");
  EXPECT_EQ(sys::logOption(), LOG_CONS);
}

TEST_F(Programa, CommandLineOutcomes) {
  Salida v = ejecuta({"-v"});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.out, std::string(SIGWATCH_PATH) + " version 0.1\n");

  Salida h = ejecuta({"-v", "-h"});
  EXPECT_EQ(h.estado, 0);
  EXPECT_EQ(h.out, std::string("usage: ") + SIGWATCH_PATH + norva::textoUso());
  EXPECT_NE(h.out.find("  [ --test ]  (type=INTEGER, range=0...1, default=1)\n"), std::string::npos);
  EXPECT_NE(h.out.find("estadisticas de se\xF1" "al leidas\n"), std::string::npos);

  Salida sinDb = ejecuta({"--test", "0", "--tralunDB", "t", "--configDB", "c"});
  EXPECT_EQ(sinDb.estado, 0);
  EXPECT_EQ(sinDb.out, std::string("usage: ") + SIGWATCH_PATH + norva::textoUso());

  // A value out of range: its message on the error stream and status 1,
  // before anything is opened.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rangos = {
      {{"-f", "599"}, "parameter range error: f must be >= 600"},
      {{"--frecuencia", "1000001"}, "parameter range error: f must be <= 1000000"},
      {{"-f", "abc"}, "parameter range error: f must be >= 600"},
      {{"--canal", "2"}, "parameter range error: c must be <= 1"},
      {{"-e", "3"}, "parameter range error: e must be <= 2"},
      {{"--test", "2"}, "parameter range error: test must be <= 1"},
      {{"--signalStatsMaxTimeDb", "86401"}, "parameter range error: signalStatsMaxTimeDb must be <= 86400"},
      {{"--signalStatsMaxTimeDb", "599"}, "parameter range error: signalStatsMaxTimeDb must be >= 600"},
  };
  for (const auto& r : rangos) {
    Salida s = ejecuta(r.first);
    EXPECT_EQ(s.estado, 1) << r.second;
    EXPECT_EQ(s.err, r.second + "\n");
    EXPECT_EQ(s.out, "");
  }
  // No detector under the root: status 1.
  EXPECT_EQ(ejecuta({"--test", "0", "--tralunDB", "t", "--configDB", "c", "--statusDB", "s"}).estado, 1);
  EXPECT_EQ(ejecuta({"--signalStatsMaxTimeDb", "86400"}).estado, 1);
}

// The rack with one KOP module, the detector on its own line measuring it,
// both lines under the root, and the three databases.
class Lazo : public Programa {
 protected:
  Lazo()
      : kop_(std::make_shared<rack::models::KopModule>(1)),
        detector_(std::make_shared<rfdetector::DetectorModule>()),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")),
        // The daemons' commits do not wait for the disk: under other builds
        // a disk sync may take most of a second, and the loop makes hundreds.
        entorno_({"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + root_.dir() + "/syslog",
                  "HEADEND_DB_NOSYNC=1"}) {
    rack_.addModule(kop_);
    rack_.start();
    EXPECT_TRUE(rack::connectUnderRoot(rack_, root_));
    detectorLine_.setBroadcastModule(detector_);
    detectorLine_.start();
    EXPECT_EQ(::symlink(detectorLine_.slavePath().c_str(), root_.path("/dev/rfdetector").c_str()), 0);
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')");
  }
  ~Lazo() override {
    for (pid_t p : pids_)
      if (testsupport::programRunning(p)) testsupport::killProgram(p);
  }
  // The module's level: `nivel0` plus `porPaso` per unit of its attenuation
  // byte, when the detector measures its output frequency (ten times 12550).
  void niveles(int nivel0, int porPaso) {
    auto kop = kop_;
    detector_->setLevelSource([kop, nivel0, porPaso](uint32_t f, int, int) -> std::optional<rfdetector::Levels> {
      if (f != 125500) return std::nullopt;
      rfdetector::Levels l;
      l.rfLevel = l.loopLevel = uint16_t(nivel0 + porPaso * int(kop->configByte(8)));
      return l;
    });
  }
  void config(const std::string& nombre, const std::string& valor) {
    config_.execWhileBusy("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  pid_t tralun() {
    pids_.push_back(lanza(TRALUN_PATH, {"--configDB", config_.path(), "--tralunDB", tralun_.path()}, "tralun", entorno_));
    return pids_.back();
  }
  pid_t sigwatch() {
    pids_.push_back(lanza(SIGWATCH_PATH,
                          {"--test", "0", "--tralunDB", tralun_.path(), "--configDB", config_.path(), "--statusDB",
                           status_.path(), "--vvvv"},
                          "sigwatch", entorno_));
    return pids_.back();
  }
  std::string registro() {
    return testsupport::readFile(root_.dir() + "/syslog") + testsupport::readFile(root_.dir() + "/sigwatch.err");
  }
  // The RF levels recorded for module 1, oldest first.
  std::vector<int> nivelesGrabados() {
    std::vector<int> v;
    for (const auto& r : status_.queryWhileBusy("SELECT nivelRF FROM siglevel WHERE dirTralun = 1 ORDER BY idSigLevel"))
      v.push_back(std::stoi(r[0].value_or("0")));
    return v;
  }
  std::string paramStatus() {
    auto r = status_.queryWhileBusy("SELECT valor FROM paramStatus WHERE nombre = 'atenuation_status'");
    return r.empty() ? "-" : r[0][0].value_or("NULL");
  }

  rack::SimRack rack_, detectorLine_;
  std::shared_ptr<rack::models::KopModule> kop_;
  std::shared_ptr<rfdetector::DetectorModule> detector_;
  testsupport::TestDb tralun_, config_, status_;
  std::vector<std::string> entorno_;
  std::vector<pid_t> pids_;
};

// Level below the window: sigwatch queues attenuation changes, tralun
// applies them to the module, and the measured level comes back inside.
TEST_F(Lazo, LevelOutsideItsWindowIsBroughtBackByTheWholeLoop) {
  niveles(4000, 200);  // attenuation 10: 60 dBuV
  config("siglevelctl_cagactive", "1");
  config("siglevelctl_cagentrada", "1");
  config("siglevelctl_cagmin_ana", "61");
  config("siglevelctl_cagmax_ana", "64");
  tralun();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return !tralun_.queryWhileBusy("SELECT 1 FROM variableModulo WHERE alias = 'atte'").empty(); }, 60))
      << registro();
  sigwatch();
  auto dentro = [&] {
    auto v = nivelesGrabados();
    return !v.empty() && v.back() > 6100 && v.back() < 6400;
  };
  ASSERT_TRUE(testsupport::waitUntil(dentro, 90)) << registro();
  const std::vector<int> v = nivelesGrabados();
  EXPECT_EQ(v.front(), 6000);
  EXPECT_EQ(v.back(), 6200);
  EXPECT_EQ(kop_->configByte(8), 11);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return registro().find("doCAGmodulo: Nivel modulo 1: 6200 dentro rango CAG") != std::string::npos; }, 30));
  EXPECT_EQ(*config_.queryWhileBusy("SELECT valor FROM configuracion WHERE nombre = 'siglevelctl_modelolector'")[0][0],
            "KRO-320");
}

// Test mode (the default): the detector set to the frequency, channel kind
// and input asked, and one reading printed every second.
TEST_F(Lazo, TestModePrintsOneReadingPerSecond) {
  detector_->setTemperature(81);
  pid_t p = lanza(SIGWATCH_PATH, {"-f", "474000", "-c", "1", "-e", "2"}, "prueba", entorno_);
  pids_.push_back(p);
  const std::string salida = root_.dir() + "/prueba.out";
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(salida).size() > 200; }, 30));
  const std::string linea =
      "\n*****estado: 4f alarmas: 00 NIVELES: 1.500 mv  1.500 mv  60.00 dBuv  60.00 dBuv  40.50 \xC2\xB0" "C\r\n";
  EXPECT_NE(testsupport::readFile(salida).find(linea), std::string::npos) << testsupport::readFile(salida);
  EXPECT_EQ(detector_->input().frequency, 474000u);
  EXPECT_EQ(detector_->input().kind, 1);
  EXPECT_EQ(detector_->input().input, 2);
}

// An output-power order carried out in steps, while the module database is
// locked for 5 s and sigwatch is killed half way and started again: the
// order ends once, at its target, and is not taken again.
TEST_F(Lazo, PowerOrderSurvivesALockAndASigkillAndEndsOnce) {
  niveles(7500, -50);  // attenuation 10: 70 dBuV; more attenuation, less level
  tralun();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return !tralun_.queryWhileBusy("SELECT 1 FROM variableModulo WHERE alias = 'atte'").empty(); }, 60))
      << registro();
  tralun_.execWhileBusy("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (1, '6700')");
  pid_t sw = sigwatch();
  // The first step queued: killed at once, in the middle of its pass.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return kop_->configByte(8) != 10 || !tralun_.queryWhileBusy("SELECT 1 FROM variableModuloModif").empty(); },
      60))
      << registro();
  ::kill(sw, SIGKILL);
  testsupport::waitProgram(sw);
  EXPECT_EQ(paramStatus(), "1");
  EXPECT_EQ(tralun_.queryWhileBusy("SELECT 1 FROM ordenCambiarPotSalida").size(), 1u) << "the order is not lost";

  sw = sigwatch();
  ASSERT_TRUE(testsupport::waitUntil([&] { return nivelesGrabados().size() > 3; }, 60)) << registro();
  // Taken between the daemons' own statements.
  for (int i = 0;; ++i) {
    try {
      tralun_.lock();
      break;
    } catch (const std::exception&) {
      ASSERT_LT(i, 500);
      ::usleep(10000);
    }
  }
  ::usleep(5000000);
  tralun_.unlock();
  auto terminada = [&] {
    return paramStatus() == "0" && tralun_.queryWhileBusy("SELECT 1 FROM ordenCambiarPotSalida").empty();
  };
  ASSERT_TRUE(testsupport::waitUntil(terminada, 90)) << registro();
  const int final = kop_->configByte(8);
  const int nivelFinal = 7500 - 50 * final;
  EXPECT_LE(std::abs(nivelFinal - 6700), 50) << final;
  // Many more passes: the ended order is not carried out again.
  const size_t lecturas = nivelesGrabados().size();
  ASSERT_TRUE(testsupport::waitUntil([&] { return nivelesGrabados().size() > lecturas + 20; }, 60));
  EXPECT_EQ(kop_->configByte(8), final);
  EXPECT_EQ(paramStatus(), "0");
  EXPECT_TRUE(testsupport::programRunning(sw));
}

using testsupport::WrongDb;

size_t cuenta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// Each database path naming a wrong file: a missing file or one that is not
// a database ends sigwatch with status 1 and its open-failure lines, and
// nothing is made at the path; a database without sigwatch's tables is
// named in one error line and sigwatch goes on reading the detector.
TEST_F(Lazo, WrongDatabaseFiles) {
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {{"--tralunDB", "modulo, variableModulo, ordenCambiarPotSalida"},
                        {"--configDB", "configuracion"},
                        {"--statusDB", "siglevel, paramStatus"}};
  const std::string log = root_.dir() + "/syslog";
  // A module to measure at every pass.
  tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) "
               "VALUES ('KOP_13', 1, '12550', 'fout')");
  int n = 0;
  for (const Base& b : bases) {
    for (WrongDb tipo : testsupport::kWrongDbs) {
      SCOPED_TRACE(std::string(b.opcion) + ": " + testsupport::wrongDbName(tipo));
      const std::string mala = root_.dir() + "/mala" + std::to_string(++n) + ".db";
      testsupport::makeWrongDb(tipo, mala);
      std::vector<std::string> args = {"--test", "0", "--tralunDB", tralun_.path(), "--configDB", config_.path(),
                                       "--statusDB", status_.path()};
      *(std::find(args.begin(), args.end(), b.opcion) + 1) = mala;
      testsupport::writeFile(log, "");
      const pid_t pid = lanza(SIGWATCH_PATH, args, "sigwatch", entorno_);
      if (tipo == WrongDb::NoTables) {
        const std::string linea = "3 openDb: Missing table in database " + mala + ": " + b.tablas + "\n";
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return testsupport::readFile(log).find(linea) != std::string::npos; }, 60))
            << registro();
        // Its passes go on using the database.
        const std::string err = root_.dir() + "/sigwatch.err";
        const size_t errores = cuenta(testsupport::readFile(err), "[ERROR_DB]");
        EXPECT_TRUE(testsupport::waitUntil([&] { return cuenta(testsupport::readFile(err), "[ERROR_DB]") > errores; },
                                           60));
        EXPECT_TRUE(testsupport::programRunning(pid));
        testsupport::killProgram(pid);
        EXPECT_EQ(cuenta(testsupport::readFile(log), "Missing table"), 1u) << registro();
      } else {
        EXPECT_EQ(testsupport::waitProgramFor(pid, 60), 1);
        const std::string texto = tipo == WrongDb::Missing ? "unable to open database file" : "file is not a database";
        EXPECT_NE(testsupport::readFile(log).find("2 openDb: Error abriendo base de datos: " + texto + "\n"),
                  std::string::npos)
            << registro();
        EXPECT_EQ(testsupport::readFile(root_.dir() + "/sigwatch.err").rfind(texto + ": ", 0), 0u) << registro();
      }
      EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
    }
  }
}

TEST_F(Lazo, OneCopyAtATime) {
  testsupport::expectOneCopyAtATime(root_, "sigwatch", [&](const testsupport::Copy& c) {
    return testsupport::startProgram(SIGWATCH_PATH,
                                     {"--test", "0", "--tralunDB", tralun_.path(), "--configDB", config_.path(),
                                      "--statusDB", status_.path()},
                                     {"HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
  });
}

}  // namespace
