// The programs as the start scripts run them: vigil's command line and
// start-up, vigil beside the main daemon on a simulated rack, and vigil_prueba (vigil's main with checkers that answer from
// files) raising an alarm, queueing its SMS and recording the recovery, with
// the status database locked for 5 s, and killed mid-cycle and restarted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "program_run.h"
#include "rack/models/kop_module.h"
#include "rack/root_line.h"
#include "rack/sim_rack.h"
#include "temp_root.h"
#include "vigil/opciones.h"

namespace {

using testsupport::DbRow;

struct Salida {
  int estado = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class VigilDaemon : public ::testing::Test {
 protected:
  // Starts `programa`; its output goes to <salida>.txt and <salida>.err under the root.
  pid_t lanza(const char* programa, const std::vector<std::string>& args, const std::vector<std::string>& entorno = {},
              const std::string& salida = "out") {
    return programas_.add(testsupport::startProgram(programa, args, entorno, root_.dir() + "/" + salida + ".txt",
                                                    root_.dir() + "/" + salida + ".err"));
  }
  Salida espera(pid_t pid) {
    Salida s;
    s.estado = testsupport::waitProgram(pid);
    s.out = testsupport::readFile(root_.dir() + "/out.txt");
    s.err = testsupport::readFile(root_.dir() + "/out.err");
    return s;
  }
  Salida ejecuta(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {}) {
    return espera(lanza(VIGIL_PATH, args, entorno));
  }
  static bool esperaA(const std::function<bool()>& condicion, int segundos) {
    return testsupport::waitUntil(condicion, segundos);
  }
  static void para(pid_t pid) { testsupport::killProgram(pid); }
  // The daemon writes the same database: a statement of the test that meets
  // its lock is tried again.
  static std::vector<DbRow> consulta(testsupport::TestDb& db, const std::string& sql) {
    return db.queryWhileBusy(sql);
  }
  void resultado(const std::string& servicio, const std::string& contenido) {
    const std::string f = root_.path("/tmp/vigil_prueba/" + servicio);
    testsupport::writeFile(f + ".new", contenido);
    ::rename((f + ".new").c_str(), f.c_str());
  }
  std::vector<std::string> sms(testsupport::TestDb& status) {
    std::vector<std::string> t;
    for (const auto& f : consulta(status, "SELECT texto FROM ordenSms ORDER BY idOrdenSms")) t.push_back(*f[0]);
    return t;
  }

  testsupport::TempRoot root_;
  const std::string log_ = root_.dir() + "/vigil.log";
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST_F(VigilDaemon, CommandLine) {
  const std::string uso = std::string("usage: ") + VIGIL_PATH + norva::textoUso();
  Salida v = ejecuta({"-v"});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.out, std::string(VIGIL_PATH) + " version 0.1\n");

  for (std::vector<std::string> args : {std::vector<std::string>{"-v", "-h"}, {"--help"}, {"--nada"},
                                        {"--tralunDB", "t", "--configDB", "c"}}) {
    Salida h = ejecuta(args);
    EXPECT_EQ(h.estado, 0) << args[0];
    EXPECT_EQ(h.out, uso) << args[0];
  }

  // Out of range: the message and status 1, before any database is opened.
  const std::string t = root_.dir() + "/t.db", c = root_.dir() + "/c.db", s = root_.dir() + "/s.db";
  struct Caso {
    std::vector<std::string> extra;
    std::string mensaje;
  } casos[] = {{{"--freqConf", "9"}, "parameter range error: freqConf must be >= 10\n"},
               {{"--freqConf", "301"}, "parameter range error: freqConf must be <= 300\n"},
               {{"--sleepInicial", "abc"}, "parameter range error: sleepInicial must be >= 10\n"},
               {{"--sleepInicial", "301"}, "parameter range error: sleepInicial must be <= 300\n"}};
  for (const Caso& caso : casos) {
    std::vector<std::string> args = {"--tralunDB", t, "--configDB", c, "--statusDB", s};
    args.insert(args.end(), caso.extra.begin(), caso.extra.end());
    Salida r = ejecuta(args);
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.err, caso.mensaje);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(::access(t.c_str(), F_OK), 0) << "a database was opened";
  }
}

TEST_F(VigilDaemon, ADatabaseThatDoesNotOpenEndsWithStatus1) {
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  const std::string carpeta = root_.dir() + "/db";  // a folder is no database
  Salida r = ejecuta({"--tralunDB", tralun.path(), "--configDB", carpeta, "--statusDB", carpeta},
                     {"HEADEND_LOG_FILE=" + log_});
  EXPECT_EQ(r.estado, 1);
  EXPECT_NE(r.err, "");
  EXPECT_NE(testsupport::readFile(log_).find("openDb: Error abriendo base de datos: " + carpeta),
            std::string::npos) << testsupport::readFile(log_);
}

// The daemon with no service enabled: it starts, runs its cycles and purges an old
// recovered alarm.
TEST_F(VigilDaemon, VigilRunsItsCycle) {
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb status(testsupport::Schema::Status, root_.path("/db/status.db"));
  status.exec("INSERT INTO alarma VALUES (1, 1000, 'temperatura', 'x', NULL, 2000, 'y', 0, '')");
  pid_t pid = lanza(VIGIL_PATH,
                    {"--tralunDB", tralun.path(), "--configDB", config.path(), "--statusDB", status.path(), "--vvv",
                     "--sleepInicial", "10"},
                    {"HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log_});
  EXPECT_TRUE(esperaA([&] { return consulta(status, "SELECT * FROM alarma").empty(); }, 30));
  para(pid);
  const std::string log = testsupport::readFile(log_);
  EXPECT_NE(log.find("main: ********************** Vigil STARTS ********************************"), std::string::npos);
  EXPECT_NE(log.find("main: sleep de 10 segs antes de arrancar checks"), std::string::npos);
  EXPECT_NE(log.find("leeConfig: Can not find \"vigil\" configurations in data base"), std::string::npos) << log;
}

class VigilConAlarmas : public VigilDaemon {
 protected:
  VigilConAlarmas()
      : tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('vigil_enablesms', '1'), "
                 "('vigil_smsnumber', '600111222'), ('vigil_enabletemperatura', '1'), ('vigil_enablenummodulos', '1')");
  }
  pid_t arranca() {
    return lanza(VIGIL_PRUEBA_PATH,
                 {"--tralunDB", tralun_.path(), "--configDB", config_.path(), "--statusDB", status_.path(),
                  "--sleepInicial", "10", "--freqConf", "10"},
                 {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log_});
  }
  std::vector<DbRow> alarmas() {
    return consulta(status_, "SELECT tipo, valor, timeRecover, valorRecover FROM alarma ORDER BY idAlarma");
  }
  bool recuperada() {
    const auto a = alarmas();
    return a.size() == 1 && a[0][2] && *a[0][2] != "0";
  }

  testsupport::TestDb tralun_, config_, status_;
};

TEST_F(VigilConAlarmas, RaisesQueuesAndRecovers) {
  resultado("temperatura", "1\nTemperatura 61\n61\n");
  pid_t pid = arranca();
  ASSERT_TRUE(esperaA([&] { return sms(status_).size() == 1; }, 30)) << testsupport::readFile(log_);
  EXPECT_EQ(sms(status_), std::vector<std::string>{"ERROR. temperatura: Temperatura 61"});
  ASSERT_EQ(alarmas().size(), 1u);
  EXPECT_EQ(alarmas()[0], (DbRow{"temperatura", "Temperatura 61", "0", ""}));
  resultado("temperatura", "4\nTemperatura 40\n40\n");
  ASSERT_TRUE(esperaA([&] { return recuperada(); }, 30));
  EXPECT_EQ(alarmas()[0][3], "Temperatura 40");
  ASSERT_TRUE(esperaA([&] { return sms(status_).size() == 2; }, 30));
  EXPECT_EQ(sms(status_)[1], "RECOVER. temperatura: Temperatura 40");
  para(pid);
  EXPECT_NE(testsupport::readFile(log_).find("procesaNotificacionEvento: HARD_ERROR: idServicio: temperatura"),
            std::string::npos);
}

// A second connection holds the status database for 5 s while one service
// fails, and again while it recovers and another fails: everything is
// stored once the lock goes, nothing twice.
TEST_F(VigilConAlarmas, StatusDatabaseLockedFor5s) {
  pid_t pid = arranca();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the initial wait (0.2 s)
  status_.lock();
  resultado("temperatura", "1\nTemperatura 61\n61\n");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  status_.unlock();
  ASSERT_TRUE(esperaA([&] { return sms(status_).size() == 1 && alarmas().size() == 1; }, 60))
      << testsupport::readFile(log_);

  status_.lock();
  resultado("temperatura", "4\nTemperatura 40\n40\n");
  resultado("nummodulos", "1\n3 modulos de 4\n3\n");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  status_.unlock();
  ASSERT_TRUE(esperaA([&] { return sms(status_).size() == 3; }, 60)) << testsupport::readFile(log_);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // some more cycles: nothing doubles
  para(pid);
  auto textos = sms(status_);
  std::sort(textos.begin() + 1, textos.end());
  EXPECT_EQ(textos, (std::vector<std::string>{"ERROR. temperatura: Temperatura 61", "ERROR. nummodulos: 3 modulos de 4",
                                              "RECOVER. temperatura: Temperatura 40"}));
  const auto filas = alarmas();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(consulta(status_, "SELECT count(*) FROM alarma WHERE tipo = 'temperatura' AND timeRecover > 0"),
            (std::vector<DbRow>{{"1"}}));
  EXPECT_EQ(consulta(status_, "SELECT count(*) FROM alarma WHERE tipo = 'nummodulos' AND timeRecover = 0"),
            (std::vector<DbRow>{{"1"}}));
}

// Killed with SIGKILL in the middle of a cycle (waiting on a locked
// database) and started again: the open row is continued, its SMS is not
// queued again, the recovery is recorded and announced.
TEST_F(VigilConAlarmas, KilledMidCycleAndRestarted) {
  // How often the log holds `linea` so far.
  auto veces = [&](const std::string& linea) {
    const std::string log = testsupport::readFile(log_);
    size_t n = 0;
    for (size_t p = log.find(linea); p != std::string::npos; p = log.find(linea, p + 1)) ++n;
    return n;
  };
  resultado("temperatura", "1\nTemperatura 61\n61\n");
  pid_t pid = arranca();
  ASSERT_TRUE(esperaA([&] { return sms(status_).size() == 1; }, 30)) << testsupport::readFile(log_);
  // Killed once it has met the lock: in a cycle that waits on the database.
  const size_t bloqueos = veces("database is locked");
  status_.lock();
  const bool bloqueado = esperaA([&] { return veces("database is locked") > bloqueos; }, 60);
  para(pid);
  status_.unlock();
  ASSERT_TRUE(bloqueado) << testsupport::readFile(log_);

  // The new run takes the alarm up again (its own HARD error, on the open
  // row) before the service recovers: only a HARD error recovers.
  pid = arranca();
  ASSERT_TRUE(esperaA([&] { return veces("HARD_ERROR: idServicio: temperatura") >= 2; }, 60))
      << testsupport::readFile(log_);
  EXPECT_EQ(alarmas().size(), 1u);
  EXPECT_EQ(sms(status_).size(), 1u);
  resultado("temperatura", "4\nTemperatura 40\n40\n");
  ASSERT_TRUE(esperaA([&] { return recuperada() && sms(status_).size() == 2; }, 60)) << testsupport::readFile(log_);
  para(pid);
  EXPECT_EQ(sms(status_), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                                     "RECOVER. temperatura: Temperatura 40"}));
  EXPECT_EQ(alarmas().size(), 1u);
}

// vigil beside the main daemon tralun on a simulated rack of three modules,
// with the module-count and module-alarm services on: the module at the
// highest address is removed and another reports alarms; each service
// turns HARD at its eleventh failing check (ten SOFT errors first), its
// alarm row carries the checker's texts, and both recover when the rack is
// whole and quiet again.
TEST_F(VigilDaemon, AlarmsFromTheMainDaemonsDatabases) {
  rack::SimRack rackSim;
  std::vector<std::shared_ptr<rack::models::KopModule>> kops;
  for (uint32_t d = 1; d <= 3; ++d) {
    kops.push_back(std::make_shared<rack::models::KopModule>(d));
    rackSim.addModule(kops.back());
  }
  rackSim.start();
  ASSERT_TRUE(rack::connectUnderRoot(rackSim, root_));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb status(testsupport::Schema::Status, root_.path("/db/status.db"));
  config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200'), "
              "('vigil_enablenummodulos', '1'), ('vigil_nummodulos', '3'), ('vigil_enablemodulealarm', '1'), "
              "('vigil_enablesms', '1'), ('vigil_smsnumber', '600111222')");
  const std::string logTralun = root_.dir() + "/tralun.log";
  const pid_t daemon = lanza(TRALUN_PATH,
                             {"--configDB", config.path(), "--tralunDB", tralun.path(), "--tralunStatsFreq", "30",
                              "-l", root_.dir() + "/tralun.out"},
                             {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + logTralun},
                             "tralun");
  auto modulos = [&] {
    std::string t;
    for (const auto& f : consulta(tralun, "SELECT idTralun, alarmas FROM modulo ORDER BY idTralun"))
      t += (f[0] ? *f[0] : "-") + "/" + (f[1] ? *f[1] : "-") + " ";
    return t;
  };
  ASSERT_TRUE(esperaA([&] { return modulos() == "1/0 2/0 3/0 "; }, 60)) << modulos() << testsupport::readFile(logTralun);

  const pid_t vigil = lanza(VIGIL_PATH,
                            {"--tralunDB", tralun.path(), "--configDB", config.path(), "--statusDB", status.path(),
                             "--sleepInicial", "10", "--freqConf", "10", "--vv"},
                            {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log_});
  auto alarmas = [&] {
    return consulta(status, "SELECT tipo, valor, valorSNMP, timeRecover > 0, valorRecover FROM alarma ORDER BY tipo");
  };
  // Some cycles with the rack whole: nothing.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(alarmas().empty());
  EXPECT_EQ(testsupport::readFile(log_).find("SOFT error"), std::string::npos) << testsupport::readFile(log_);

  rackSim.removeModule(3);
  kops[1]->setAlarms(4, 1);
  ASSERT_TRUE(esperaA([&] { return modulos() == "1/0 2/4 "; }, 60)) << modulos();
  ASSERT_TRUE(esperaA([&] { return alarmas().size() == 2; }, 60)) << testsupport::readFile(log_);
  EXPECT_EQ(alarmas(), (std::vector<DbRow>{{"modulealarm", "Modulo/Alarma:2/4 ", "(2) 8_0:2/4.1 ", "0", ""},
                                           {"nummodulos", "2", "2", "0", ""}}));
  EXPECT_TRUE(esperaA([&] { return sms(status).size() == 2; }, 30));
  auto textos = sms(status);
  std::sort(textos.begin(), textos.end());
  EXPECT_EQ(textos, (std::vector<std::string>{"ERROR. modulealarm: Modulo/Alarma:2/4 ", "ERROR. nummodulos: 2"}));
  {
    // Ten SOFT errors, then HARD, for each service.
    const std::string log = testsupport::readFile(log_);
    for (const std::string servicio : {"nummodulos", "modulealarm"}) {
      const size_t hard = log.find("doCheck: service " + servicio + ": HARD error");
      ASSERT_NE(hard, std::string::npos) << log;
      size_t soft = 0;
      for (size_t p = log.find("service " + servicio + ": SOFT error"); p < hard;
           p = log.find("service " + servicio + ": SOFT error", p + 1))
        ++soft;
      EXPECT_EQ(soft, 10u) << servicio;
    }
  }

  // Module 3 comes back first, then module 2's alarms clear: the alarm
  // texts of the recovery count three modules whatever the order in which
  // the main daemon stores the two changes.
  rackSim.addModule(kops[2] = std::make_shared<rack::models::KopModule>(3));
  ASSERT_TRUE(esperaA([&] { return modulos() == "1/0 2/4 3/0 "; }, 60)) << modulos();
  kops[1]->setAlarms(0, 0);
  ASSERT_TRUE(esperaA([&] { return modulos() == "1/0 2/0 3/0 "; }, 60)) << modulos();
  auto recuperadas = [&] {
    const auto a = alarmas();
    return a.size() == 2 && a[0][3] == "1" && a[1][3] == "1";
  };
  ASSERT_TRUE(esperaA(recuperadas, 60)) << testsupport::readFile(log_);
  EXPECT_EQ(alarmas(), (std::vector<DbRow>{{"modulealarm", "Modulo/Alarma:2/4 ", "(3) ", "1", ""},
                                           {"nummodulos", "2", "3", "1", "3"}}));
  EXPECT_TRUE(esperaA([&] { return sms(status).size() == 4; }, 30));
  textos = sms(status);
  std::sort(textos.begin(), textos.end());
  EXPECT_EQ(textos, (std::vector<std::string>{"ERROR. modulealarm: Modulo/Alarma:2/4 ", "ERROR. nummodulos: 2",
                                              "RECOVER. modulealarm: ", "RECOVER. nummodulos: 3"}));
  para(vigil);
  para(daemon);
}

}  // namespace

namespace {

using testsupport::WrongDb;

// Each database path naming a wrong file: a missing file or one that is not
// a database stops vigil with status 1 and its open-failure lines, and
// nothing is made at the path; a database without vigil's tables is named
// in one error line and vigil goes on.
TEST_F(VigilDaemon, WrongDatabaseFiles) {
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {
      {"--tralunDB", "modulo, variableModulo, ServiciosSalida, tralunStats, ordenEnvioTrapChannelMapping"},
      {"--configDB", "configuracion"},
      {"--statusDB", "alarma, ordenSms, siglevel"}};
  int n = 0;
  for (const Base& b : bases) {
    for (WrongDb tipo : testsupport::kWrongDbs) {
      SCOPED_TRACE(std::string(b.opcion) + ": " + testsupport::wrongDbName(tipo));
      const std::string dir = root_.dir() + "/caso" + std::to_string(++n);
      testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/caso" + std::to_string(n) + "/tralun.db"));
      testsupport::TestDb config(testsupport::Schema::Config, dir + "/config.db");
      testsupport::TestDb status(testsupport::Schema::Status, dir + "/status.db");
      const std::string mala = dir + "/mala.db";
      testsupport::makeWrongDb(tipo, mala);
      std::vector<std::string> args = {"--tralunDB", tralun.path(), "--configDB", config.path(), "--statusDB",
                                       status.path(), "--sleepInicial", "10", "--vvv"};
      *(std::find(args.begin(), args.end(), b.opcion) + 1) = mala;
      const std::string log = dir + "/vigil.log";
      const pid_t pid = lanza(VIGIL_PATH, args, {"HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log});
      if (tipo == WrongDb::NoTables) {
        EXPECT_TRUE(esperaA([&] { return testsupport::readFile(log).find("main: sleep de 10") != std::string::npos; },
                            30))
            << testsupport::readFile(log);
        EXPECT_TRUE(testsupport::programRunning(pid));
        para(pid);
        const std::string lineas = testsupport::readFile(log);
        const std::string linea = "3 openDb: Missing table in database " + mala + ": " + b.tablas + "\n";
        EXPECT_NE(lineas.find(linea), std::string::npos) << lineas;
        EXPECT_EQ(lineas.find("Missing table", lineas.find(linea) + linea.size()), std::string::npos) << lineas;
      } else {
        EXPECT_EQ(testsupport::waitProgramFor(pid, 30), 1);
        EXPECT_NE(testsupport::readFile(log).find("2 openDb: Error abriendo base de datos: " + mala + "\n"),
                  std::string::npos)
            << testsupport::readFile(log);
        // perror of SQLite's own text, with the failure's own cause.
        EXPECT_EQ(testsupport::readFile(root_.dir() + "/out.err"),
                  tipo == WrongDb::Missing ? "unable to open database file: No such file or directory\n"
                                           : "file is not a database: Invalid argument\n");
      }
      EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
    }
  }
}

TEST_F(VigilDaemon, OneCopyAtATime) {
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb status(testsupport::Schema::Status, root_.path("/db/status.db"));
  testsupport::expectOneCopyAtATime(root_, "vigil", [&](const testsupport::Copy& c) {
    return testsupport::startProgram(
        VIGIL_PATH, {"--tralunDB", tralun.path(), "--configDB", config.path(), "--statusDB", status.path()},
        {"HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
  });
}

}  // namespace
