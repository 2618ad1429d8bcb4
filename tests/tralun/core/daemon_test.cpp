// The program tralun as the start scripts run it: command line, start-up
// failures, and a run against a simulated rack with a direct-drive module.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "program_run.h"
#include "rack/models/job_module.h"
#include "rack/models/kop_module.h"
#include "rack/models/wud_module.h"
#include "rack/root_line.h"
#include "rack/sim_rack.h"
#include "temp_root.h"
#include "tralun/opciones.h"

namespace {

struct Salida {
  int estado = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class Daemon : public ::testing::Test {
 protected:
  // Starts tralun with `args`; output goes to files under the root.
  pid_t lanza(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {}) {
    return programas_.add(
        testsupport::startProgram(TRALUN_PATH, args, entorno, root_.dir() + "/out.txt", root_.dir() + "/err.txt"));
  }
  Salida espera(pid_t pid) {
    Salida s;
    s.estado = testsupport::waitProgram(pid);
    s.out = testsupport::readFile(root_.dir() + "/out.txt");
    s.err = testsupport::readFile(root_.dir() + "/err.txt");
    return s;
  }
  Salida ejecuta(const std::vector<std::string>& args) { return espera(lanza(args)); }

  static bool esperaA(const std::function<bool()>& condicion, int segundos) {
    return testsupport::waitUntil(condicion, segundos);
  }
  // The daemon writes the same database: a statement of the test that meets
  // its lock is tried again.
  static std::vector<testsupport::DbRow> consulta(testsupport::TestDb& db, const std::string& sql) {
    return db.queryWhileBusy(sql, 200);
  }
  static void ejecutaSql(testsupport::TestDb& db, const std::string& sql) { db.execWhileBusy(sql, 200); }

  // The rack's line as the bus device and the pin registers under the root.
  void conectaRack(const rack::SimRack& r) { ASSERT_TRUE(rack::connectUnderRoot(r, root_)); }

  // One KOP module at `direccion` on a running rack connected under the
  // root, both databases with the unit model known, and the daemon's
  // environment (50 times faster, its log lines in `log`).
  struct UnKop {
    UnKop(Daemon& d, uint32_t direccion)
        : kop(std::make_shared<rack::models::KopModule>(direccion)),
          tralun(testsupport::Schema::Tralun, d.root_.path("/db/tralun.db")),
          config(testsupport::Schema::Config, d.root_.path("/db/config.db")),
          log(d.root_.dir() + "/daemon.log"),
          entorno({"HEADEND_ROOT=" + d.root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log}) {
      rack.addModule(kop);
      rack.start();
      d.conectaRack(rack);
      config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')");
    }
    rack::SimRack rack;
    std::shared_ptr<rack::models::KopModule> kop;
    testsupport::TestDb tralun;
    testsupport::TestDb config;
    std::string log;
    std::vector<std::string> entorno;
  };

  // Exit status of `pid` once it ends within `segundos`; -1 when it is still
  // running then (it is killed).
  static int esperaFin(pid_t pid, int segundos) { return testsupport::waitProgramFor(pid, segundos); }
  static bool vivo(pid_t pid) { return testsupport::programRunning(pid); }
  // Processor time (user + system) of `pid` so far, in seconds.
  static double tiempoCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    std::getline(f, linea);
    std::istringstream campos(linea.substr(linea.rfind(')') + 2));
    std::string c;
    double ticks = 0;
    for (int i = 3; i <= 15 && (campos >> c); ++i)
      if (i >= 14) ticks += std::stod(c);
    return ticks / double(::sysconf(_SC_CLK_TCK));
  }

  testsupport::TempRoot root_;
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST_F(Daemon, CommandLineOutcomes) {
  Salida v = ejecuta({"-v"});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.out, std::string(TRALUN_PATH) + " version 0.1\n");

  Salida h = ejecuta({"--help"});
  EXPECT_EQ(h.estado, 0);
  EXPECT_EQ(h.out.rfind(std::string("usage: ") + TRALUN_PATH + " [ -lphv ] \n", 0), 0u) << h.out;
  EXPECT_EQ(h.out, std::string("usage: ") + TRALUN_PATH + norva_modules::textoUso());
  EXPECT_EQ(h.err, "");

  Salida sinDb = ejecuta({"--configDB", "c"});
  EXPECT_EQ(sinDb.estado, 1);
  EXPECT_EQ(sinDb.err, std::string("Try `") + TRALUN_PATH + " --help' for more information.\n");

  // A value out of range ends the program with its message, not an abort.
  Salida rango = ejecuta({"--configDB", "c", "--tralunDB", "t", "--tralunStatsFreq", "601"});
  EXPECT_EQ(rango.estado, 1);
  EXPECT_EQ(rango.err, "parameter range error: tralunStatsFreq must be <= 600\n");
}

TEST_F(Daemon, AHeadendThatCannotStartExitsWith1) {
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  // No bus device under the root.
  pid_t pid = lanza({"--configDB", config.path(), "--tralunDB", tralun.path()},
                    {"HEADEND_ROOT=" + root_.dir()});
  Salida s = espera(pid);
  EXPECT_EQ(s.estado, 1);
  EXPECT_NE(s.err.find("Error inicializando cabecera\n"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find(root_.dir() + "/dev/tralun"), std::string::npos) << s.err;
}

// With -l, everything the process writes on its standard output and error
// (the C++ streams, perror(), the SQLite layer's lines) lands in the file,
// nothing on the terminal; a log file that does not open is reported and the
// output stays where it was.
TEST_F(Daemon, LogFileTakesEveryLineOfAFailedStart) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  const std::string noDb = root_.path("/db/not-a-database");
  testsupport::writeFile(noDb, std::string(4096, 'x'));
  const std::string log = root_.path("/tralun.log");
  Salida s = espera(lanza({"--configDB", config.path(), "--tralunDB", noDb, "-l", log},
                          {"HEADEND_ROOT=" + root_.dir()}));
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err, "");
  const std::string escrito = testsupport::readFile(log);
  EXPECT_NE(escrito.find("Error inicializando cabecera\n"), std::string::npos) << escrito;
  EXPECT_NE(escrito.find("file is not a database"), std::string::npos) << "perror()'s line: " << escrito;

  const std::string sinCarpeta = root_.dir() + "/no/such/folder/tralun.log";
  Salida t = espera(lanza({"--configDB", config.path(), "--tralunDB", noDb, "-l", sinCarpeta},
                          {"HEADEND_ROOT=" + root_.dir()}));
  EXPECT_EQ(t.estado, 1);
  EXPECT_NE(t.err.find(sinCarpeta + ": No such file or directory\n"), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("Error inicializando cabecera\n"), std::string::npos) << t.err;

  // A log path that is a link (logs put on another disk): the lines land in
  // its target.
  const std::string enlace = root_.path("/var/log/tralun.log"), destino = root_.path("/disk/tralun.log");
  ASSERT_EQ(::symlink(destino.c_str(), enlace.c_str()), 0);
  Salida u = espera(lanza({"--configDB", config.path(), "--tralunDB", noDb, "-l", enlace},
                          {"HEADEND_ROOT=" + root_.dir()}));
  EXPECT_EQ(u.estado, 1);
  EXPECT_EQ(u.err, "");
  EXPECT_NE(testsupport::readFile(destino).find("Error inicializando cabecera\n"), std::string::npos)
      << testsupport::readFile(destino);
}

// The daemon finds the module, stores it, applies a queued change; killed
// and started again, it finds the module's row and keeps its queue.
TEST_F(Daemon, RunsAgainstASimulatedRack) {
  UnKop b(*this, 2);
  auto& kop = b.kop;
  testsupport::TestDb& tralun = b.tralun;
  testsupport::TestDb& config = b.config;
  const std::string& log = b.log;
  const std::vector<std::string>& entorno = b.entorno;
  const std::vector<std::string> args = {"--configDB", config.path(), "--tralunDB", tralun.path(), "--vvv",
                                         "-l", root_.dir() + "/tralun.out"};

  pid_t pid = lanza(args, entorno);
  auto modulo2 = [&] { return !consulta(tralun, "SELECT * FROM modulo WHERE idTralun = 2").empty(); };
  ASSERT_TRUE(esperaA(modulo2, 60)) << testsupport::readFile(log);

  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 2, '20', 0)");
  auto aplicado = [&] {
    return kop->configByte(8) == 20 && consulta(tralun, "SELECT * FROM variableModuloModif").empty();
  };
  EXPECT_TRUE(esperaA(aplicado, 60)) << testsupport::readFile(log);
  ::kill(pid, SIGKILL);
  espera(pid);

  // Started again: the module of the row is the same module, so a change
  // queued for it while the daemon was down is not lost.
  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 2, '21', 0)");
  pid = lanza(args, entorno);
  auto otraVez = [&] {
    return kop->configByte(8) == 21 && consulta(tralun, "SELECT * FROM variableModuloModif").empty();
  };
  EXPECT_TRUE(esperaA(otraVez, 60)) << testsupport::readFile(log);
  ::kill(pid, SIGKILL);
  espera(pid);
  EXPECT_EQ(testsupport::readFile(log).find("Different module"), std::string::npos);
  EXPECT_NE(testsupport::readFile(root_.dir() + "/tralun.out").find("Abriendo puerto TRALUN"), std::string::npos);
}

// Killed with SIGKILL after it took a change from the queue and before the
// module confirmed it, the daemon applies the change after its restart: a
// taken row is pending again at start, so nothing queued is lost.
TEST_F(Daemon, ATakenChangeSurvivesAKillBeforeItsConfirmation) {
  // At address 1, the only one: no gap below it makes the daemon identify
  // every address again in each cycle, which would drop a silent module and
  // its queue before the change is taken.
  UnKop b(*this, 1);
  rack::SimRack& rackSim = b.rack;
  auto& kop = b.kop;
  testsupport::TestDb& tralun = b.tralun;
  testsupport::TestDb& config = b.config;
  const std::string& log = b.log;
  const std::vector<std::string>& entorno = b.entorno;
  const std::vector<std::string> args = {"--configDB", config.path(), "--tralunDB", tralun.path(), "--vvv"};

  pid_t pid = lanza(args, entorno);
  ASSERT_TRUE(esperaA([&] { return !consulta(tralun, "SELECT * FROM modulo WHERE idTralun = 1").empty(); }, 60))
      << testsupport::readFile(log);

  // The module stops answering: the change is taken but never confirmed.
  rack::Fault mudo;
  mudo.silent = true;
  rackSim.setFault(1, mudo);
  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 1, '20', 0)");
  ASSERT_TRUE(esperaA([&] {
    return !consulta(tralun, "SELECT * FROM variableModuloModif WHERE leidoControlTralun = 1").empty();
  }, 60)) << testsupport::readFile(log);
  ::kill(pid, SIGKILL);
  espera(pid);
  // (The silent module may have applied the value; it takes it again
  // harmlessly.) Without the restart's return of taken rows, the row would
  // stay taken, never selected again, and the queue never empty.
  rackSim.clearFaults();
  pid = lanza(args, entorno);
  EXPECT_TRUE(esperaA([&] {
    return kop->configByte(8) == 20 && consulta(tralun, "SELECT * FROM variableModuloModif").empty();
  }, 60)) << testsupport::readFile(log);
  ::kill(pid, SIGKILL);
  espera(pid);
}

// A whole life of the daemon against a rack of the three direct-drive
// models: it waits for the unit model without touching the bus, finds and
// identifies the modules, applies a queued change, carries out a firmware
// order and records bus statistics; when the whole rack falls silent it gives
// up after eleven bad statistics periods, exits with 0 and leaves no row of
// its modules behind but the orders queued for them, which the next run
// applies.
TEST_F(Daemon, LifeFromTheUnitModelToASilentRack) {
  rack::SimRack rackSim;
  auto kop = std::make_shared<rack::models::KopModule>(1);
  auto job = std::make_shared<rack::models::JobModule>(2);
  auto wud = std::make_shared<rack::models::WudModule>(3);
  for (const auto& m : std::vector<std::shared_ptr<rack::Module>>{kop, job, wud}) rackSim.addModule(m);
  rackSim.start();
  conectaRack(rackSim);
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-XXX')");
  const std::string imagen = root_.path("/tmp/firmware/wud.bin");
  testsupport::writeFile(imagen, "WUD\n2.0\n\n-\n" + std::string(600, '\x5A'));

  // 50 times faster: 5 s of waiting for the unit model take 0.1 s, a 30 s
  // statistics period 0.6 s (the shortest period the options allow).
  const std::string log = root_.dir() + "/daemon.log";
  testsupport::writeFile(root_.dir() + "/tralun.out", "STALE OUTPUT OF AN EARLIER RUN\n");
  const pid_t pid = lanza({"--configDB", config.path(), "--tralunDB", tralun.path(), "--tralunStatsFreq", "30",
                           "--vvv", "-l", root_.dir() + "/tralun.out"},
                          {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log});
  auto registro = [&] { return testsupport::readFile(log); };
  auto cuenta = [&](const std::string& sql) { return consulta(tralun, sql).size(); };

  // 1. Unit model unknown: the daemon waits in its loop, reading the key
  // (some 15 times in 1.5 s) without a byte on the bus and without spinning.
  ASSERT_TRUE(esperaA([&] { return registro().find("SUPERVISE LOOP STARTS") != std::string::npos; }, 30))
      << registro();
  const double cpuAntes = tiempoCpu(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double cpu = tiempoCpu(pid) - cpuAntes;
  const double pasado = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(vivo(pid)) << registro();
  EXPECT_TRUE(rackSim.rawReceived().empty()) << rack::hex(rackSim.rawReceived());
  EXPECT_LT(cpu, pasado / 2) << "busy while waiting";

  // 2. The model is set: the next reading starts the supervision.
  ejecutaSql(config, "UPDATE configuracion SET valor = 'KRO-200' WHERE nombre = 'siglevelctl_modelolector'");
  EXPECT_TRUE(rackSim.waitForFrames(1, 10000));
  const std::vector<rack::Decoded> primeras = rackSim.received();
  ASSERT_FALSE(primeras.empty());
  EXPECT_EQ(primeras[0].frame.address, rack::kBroadcast);
  EXPECT_EQ(primeras[0].frame.data, (std::vector<uint8_t>{0x85, 0x01}));

  // 3. The three modules are identified and stored with their types.
  auto identificados = [&] {
    return consulta(tralun, "SELECT idTralun, idTipoModuloTralun FROM modulo ORDER BY idTralun") ==
           std::vector<testsupport::DbRow>{{std::string("1"), std::string("8")},
                                           {std::string("2"), std::string("37")},
                                           {std::string("3"), std::string("29")}};
  };
  ASSERT_TRUE(esperaA(identificados, 30)) << registro();
  EXPECT_TRUE(esperaA([&] { return cuenta("SELECT * FROM variableModulo WHERE dirTralun = 2") > 0; }, 30));

  // 4. A queued change reaches the module and leaves the queue.
  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 1, '20', 0)");
  EXPECT_TRUE(esperaA([&] { return kop->configByte(8) == 20 && cuenta("SELECT * FROM variableModuloModif") == 0; },
                      30))
      << registro();

  // 5. A firmware order for the WUD: its model has no firmware transfer and
  // reports success at once.
  ejecutaSql(tralun, "INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (3, '" +
                         imagen + "', '2.0', 1, 0)");
  EXPECT_TRUE(esperaA([&] { return cuenta("SELECT * FROM ordenActfirmware WHERE status = 3") == 1; }, 30))
      << registro();
  for (const auto& c : wud->commands()) EXPECT_NE(c.at(0), 0x80) << "no transfer to a direct-drive module";

  // 6. Statistics rows, one per period, totals adding up, none bad so far.
  ASSERT_TRUE(esperaA([&] { return cuenta("SELECT * FROM tralunStats") >= 3; }, 30)) << registro();
  {
    const auto filas = consulta(tralun,
                                "SELECT time, totalIntentosEnvio, totalIntentosFallidos, periodoIntentosEnvio, "
                                "periodoIntentosFallidos FROM tralunStats ORDER BY idTralunStats");
    long tiempo = 0, total = 0, fallidos = 0;
    for (const auto& f : filas) {
      const long t = std::stol(*f[0]), te = std::stol(*f[1]), tf = std::stol(*f[2]), pe = std::stol(*f[3]),
                 pf = std::stol(*f[4]);
      if (tiempo != 0) {
        EXPECT_GE(t - tiempo, 30);
      }
      EXPECT_EQ(te, total + pe);
      EXPECT_EQ(tf, fallidos + pf);
      EXPECT_GT(pe, 0);
      EXPECT_LE(pf * 100, pe * 25) << "a bad period while the rack answers";
      tiempo = t;
      total = te;
      fallidos = tf;
    }
  }
  EXPECT_EQ(registro().find("Tralun errors"), std::string::npos) << registro();
  // While the rack answers, no module step fails: the JOB module, read
  // through its alarms, included.
  EXPECT_EQ(registro().find("Error sending next message to module"), std::string::npos) << registro();

  // Orders queued for the modules (a change taken, never confirmed) and for
  // an address without a module: the daemon's own exit keeps them all.
  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 1, '23', 1)");
  ejecutaSql(tralun, "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                     "VALUES ('KOP_12', 9, '33', 1)");
  ejecutaSql(tralun, "INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (9, '" +
                         imagen + "', '2.0', 3, 100)");

  // 7. The rack falls silent, supervision included.
  rack::Fault mudo;
  mudo.silent = true;
  rackSim.setGlobalFault(mudo);
  const int estado = esperaFin(pid, 60);
  ASSERT_EQ(estado, 0) << registro();

  const std::string r = registro();
  size_t malos = 0;
  for (size_t p = r.find("grabaEstadisticasEnviosTralun: Warning: Tralun errors. Cycle number "); p != std::string::npos;
       p = r.find("grabaEstadisticasEnviosTralun: Warning: Tralun errors. Cycle number ", p + 1))
    ++malos;
  EXPECT_EQ(malos, 11u) << r;
  EXPECT_NE(r.find("Cycle number 11\n"), std::string::npos);
  EXPECT_NE(r.find("loop: Too many Tralun Errors. Rebooting Tralun. Please wait ............................ "),
            std::string::npos);
  EXPECT_EQ(cuenta("SELECT * FROM tralunStats WHERE periodoIntentosFallidos * 100 > periodoIntentosEnvio * 25"), 11u);

  // The output file was truncated at start.
  const std::string salida = testsupport::readFile(root_.dir() + "/tralun.out");
  EXPECT_EQ(salida.find("STALE"), std::string::npos);
  EXPECT_NE(salida.find("Abriendo puerto TRALUN"), std::string::npos);

  // The daemon's own end deletes nothing, as a kill: the three modules'
  // rows stay, with their queued orders, for the next start to settle.
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 3u);
  EXPECT_GT(cuenta("SELECT * FROM variableModulo"), 0u);
  EXPECT_EQ(consulta(tralun, "SELECT dirTralun FROM variableModuloModif ORDER BY dirTralun"),
            (std::vector<testsupport::DbRow>{{std::string("1")}, {std::string("9")}}));
  EXPECT_EQ(consulta(tralun, "SELECT idTralun FROM ordenActfirmware ORDER BY idTralun"),
            (std::vector<testsupport::DbRow>{{std::string("3")}, {std::string("9")}}));

  // 8. The rack answers again and the daemon comes back: the change it had
  // taken before it gave up reaches the module and leaves the queue.
  rackSim.setGlobalFault(rack::Fault{});
  const pid_t otra = lanza({"--configDB", config.path(), "--tralunDB", tralun.path(), "--vvv"},
                           {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + log});
  EXPECT_TRUE(esperaA([&] {
    return kop->configByte(8) == 23 && cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = 1") == 0;
  }, 30)) << registro();
  ::kill(otra, SIGKILL);
  espera(otra);
}

using testsupport::WrongDb;

size_t cuenta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// Each database path naming a wrong file: a missing file or one that is not
// a database ends the daemon with status 1 and its start-up failure lines,
// and nothing is made at the path; a database without the daemon's tables
// is named in one error line, nothing is run on it, and the daemon goes on
// driving the bus with that path bad.
TEST_F(Daemon, WrongDatabaseFiles) {
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {{"--tralunDB",
                         "modulo, variableModulo, variableModuloModif, ordenActfirmware, ServiciosSalida, "
                         "tralunStats, listaItemZUB, ordenCambiarPotSalida, ordenEnvioTrapChannelMapping"},
                        {"--configDB", "configuracion, redes"}};
  UnKop b(*this, 1);
  int n = 0;
  for (const Base& base : bases) {
    for (WrongDb tipo : testsupport::kWrongDbs) {
      SCOPED_TRACE(std::string(base.opcion) + ": " + testsupport::wrongDbName(tipo));
      const std::string mala = root_.dir() + "/mala" + std::to_string(++n) + ".db";
      testsupport::makeWrongDb(tipo, mala);
      std::vector<std::string> args = {"--configDB", b.config.path(), "--tralunDB", b.tralun.path()};
      *(std::find(args.begin(), args.end(), base.opcion) + 1) = mala;
      testsupport::writeFile(b.log, "");
      const size_t tramas = b.rack.received().size();
      const pid_t pid = lanza(args, b.entorno);
      if (tipo == WrongDb::NoTables) {
        // The path starts bad: the bus is driven (the supervision broadcast
        // with the module database bad, the modules with the configuration
        // database bad), and no statement goes to the file.
        const std::string linea = "3 init: Missing table in database " + mala + ": " + base.tablas + "\n";
        ASSERT_TRUE(esperaA([&] { return testsupport::readFile(b.log).find(linea) != std::string::npos; }, 60))
            << testsupport::readFile(b.log);
        const std::string err = root_.dir() + "/err.txt";
        const size_t errores = cuenta(testsupport::readFile(err), "[ERROR_DB]");
        EXPECT_TRUE(esperaA([&] { return b.rack.received().size() > tramas + 2; }, 60)) << testsupport::readFile(b.log);
        EXPECT_EQ(cuenta(testsupport::readFile(err), "[ERROR_DB]"), errores) << testsupport::readFile(err);
        EXPECT_TRUE(vivo(pid));
        ::kill(pid, SIGKILL);
        espera(pid);
        const std::string lineas = testsupport::readFile(b.log);
        EXPECT_EQ(lineas.find("Missing table", lineas.find(linea) + linea.size()), std::string::npos) << lineas;
      } else {
        const Salida s = espera(pid);
        EXPECT_EQ(s.estado, 1);
        EXPECT_NE(testsupport::readFile(b.log).find("2 init: Error abriendo base de datos: " + mala + "\n"),
                  std::string::npos)
            << testsupport::readFile(b.log);
        // perror of SQLite's text, then the failed start.
        EXPECT_EQ(s.err.rfind(tipo == WrongDb::Missing ? "unable to open database file: " : "file is not a database: ",
                              0),
                  0u)
            << s.err;
        EXPECT_EQ(s.err.substr(s.err.find('\n')), "\nError inicializando cabecera\n") << s.err;
        EXPECT_EQ(b.rack.received().size(), tramas) << "the bus is not opened";
      }
      EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
    }
  }
}

// A database file as another program opens it: statements that meet the
// daemon's lock wait for it.
class Abierta {
 public:
  explicit Abierta(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Abierta() { sqlite3_close(db_); }
  Abierta(const Abierta&) = delete;
  Abierta& operator=(const Abierta&) = delete;
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string texto = error != nullptr ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + texto);
    }
  }
  // The rows, each as its columns' texts.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    std::vector<std::vector<std::string>> filas;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> fila;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        fila.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
      }
      filas.push_back(std::move(fila));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    return filas;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Milliseconds of CLOCK_REALTIME, as the rack's record has them.
int64_t msReales() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The files `pid` holds open that were removed from their folder.
std::vector<std::string> borradosAbiertos(pid_t pid) {
  std::vector<std::string> borrados;
  const std::string carpeta = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(carpeta.c_str());
  if (d == nullptr) return {"cannot read " + carpeta};
  while (const dirent* e = ::readdir(d)) {
    char destino[4096];
    const ssize_t n = ::readlink((carpeta + "/" + e->d_name).c_str(), destino, sizeof destino - 1);
    if (n <= 0) continue;
    const std::string nombre(destino, size_t(n));
    const std::string marca = " (deleted)";
    if (nombre.size() > marca.size() && nombre.compare(nombre.size() - marca.size(), marca.size(), marca) == 0)
      borrados.push_back(nombre);
  }
  ::closedir(d);
  return borrados;
}

// Writes of `valor` (hexadecimal) into configuration byte 8 (code 2) of the
// module at address 5 in the rack's record since `desde` (CLOCK_REALTIME ms).
size_t escritosDesde(const std::string& registro, int64_t desde, const std::string& valor) {
  size_t n = 0;
  std::istringstream lineas(testsupport::readFile(registro));
  std::string linea;
  while (std::getline(lineas, linea)) {
    std::istringstream campos(linea);
    int64_t ms = 0;
    std::string tipo, direccion, codigo, bytes;
    campos >> ms >> tipo >> direccion >> codigo >> bytes;
    if (ms >= desde && tipo == "write" && direccion == "5" && codigo == "2" && bytes == valor) ++n;
  }
  return n;
}

// The module database replaced under the running daemon the way an
// operator restores one (a copy edited apart, then renamed over the file),
// and the configuration database with it, at the start of a cycle: the
// daemon takes the new files up within that cycle. A change queued into the
// old file only goes to the module at most once more; the changes the new
// file holds are applied. Judged from what the module took (the rack's
// record).
TEST_F(Daemon, ADatabaseReplacedWhileItRunsIsTakenUp) {
  UnKop b(*this, 5);  // addresses 1 to 4 empty: every cycle looks for them
  const std::string registroRack = root_.dir() + "/rack.record";
  ASSERT_TRUE(b.rack.setRecord(registroRack));
  const pid_t pid = lanza({"--configDB", b.config.path(), "--tralunDB", b.tralun.path(), "--vvv"}, b.entorno);
  ASSERT_TRUE(esperaA([&] { return !consulta(b.tralun, "SELECT * FROM modulo WHERE idTralun = 5").empty(); }, 60))
      << testsupport::readFile(b.log);
  const std::string cambio =
      "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) VALUES ('KOP_12', 5, '";

  // KOP_12 holds 0 to 25: the module never confirms these values, so each
  // goes out in four send cycles before it is dropped, and one taken again
  // and again from a file the daemon cannot write would go out again and
  // again. 44 goes into the file that is copied, 46 into the copy.
  ejecutaSql(b.tralun, cambio + "44', 0)");
  const std::string nuevaTralun = b.tralun.path() + ".new", nuevaConfig = b.config.path() + ".new";
  ejecutaSql(b.tralun, "VACUUM INTO '" + nuevaTralun + "'");
  ejecutaSql(b.config, "VACUUM INTO '" + nuevaConfig + "'");
  {
    Abierta nueva(nuevaTralun);
    nueva.exec(cambio + "46', 0)");
  }
  // 45 goes into the old file only, committed just after the renames, as a
  // cycle begins (the old file held meanwhile, so that the daemon cannot
  // take it earlier).
  b.tralun.lock();
  const size_t ciclosAntes = cuenta(testsupport::readFile(b.log), "SUPERVISION MODE");
  ASSERT_TRUE(esperaA([&] { return cuenta(testsupport::readFile(b.log), "SUPERVISION MODE") > ciclosAntes; }, 60));
  b.tralun.exec(cambio + "45', 0)");
  const int64_t reemplazo = msReales();
  ASSERT_EQ(std::rename(nuevaTralun.c_str(), b.tralun.path().c_str()), 0);
  ASSERT_EQ(std::rename(nuevaConfig.c_str(), b.config.path().c_str()), 0);
  b.tralun.unlock();

  auto escritos = [&](const std::string& valor) { return escritosDesde(registroRack, reemplazo, valor); };
  Abierta tralun(b.tralun.path());
  // The new file's change reaches the module and leaves its queue (44, when
  // still queued there, goes with it); the module is stored in the new file.
  ASSERT_TRUE(esperaA([&] {
    return escritos("2e") >= 1 && b.kop->configByte(8) == 46 &&
           tralun.query("SELECT * FROM variableModuloModif").empty() &&
           !tralun.query("SELECT * FROM modulo WHERE idTralun = 5").empty();
  }, 60)) << testsupport::readFile(b.log) << testsupport::readFile(registroRack);
  for (const std::string& base : {b.tralun.path(), b.config.path()})
    EXPECT_EQ(cuenta(testsupport::readFile(b.log), "vigilaBasesDatos: Database file was replaced, reopened: " + base + "\n"),
              1u);
  // No descriptor of the daemon is left on a removed file.
  EXPECT_EQ(borradosAbiertos(pid), std::vector<std::string>{});
  // Two more cycles: 45 went to the module at most once.
  const size_t ciclos = cuenta(testsupport::readFile(b.log), "SUPERVISION MODE");
  ASSERT_TRUE(esperaA([&] { return cuenta(testsupport::readFile(b.log), "SUPERVISION MODE") >= ciclos + 2; }, 60));
  EXPECT_LE(escritos("2d"), 1u) << testsupport::readFile(registroRack) << testsupport::readFile(b.log);
  ::kill(pid, SIGKILL);
  espera(pid);
}

// The module database deleted under the running daemon, or a file that is
// not a database renamed over it (and over the configuration database), as a
// change is queued into it at the start of a cycle. The daemon takes nothing
// more from the files it had open: that change goes to the module at most
// once more, what stands at each path is named once in all those cycles, and
// the first valid files that come are taken up. Judged from what the module
// took (the rack's record).
class DaemonBasesFuera : public Daemon {
 protected:
  void prueba(bool texto) {
    UnKop b(*this, 5);
    const std::string registroRack = root_.dir() + "/rack.record";
    ASSERT_TRUE(b.rack.setRecord(registroRack));
    const pid_t pid = lanza({"--configDB", b.config.path(), "--tralunDB", b.tralun.path(), "--vvv"}, b.entorno);
    ASSERT_TRUE(esperaA([&] { return !consulta(b.tralun, "SELECT * FROM modulo WHERE idTralun = 5").empty(); }, 60))
        << testsupport::readFile(b.log);
    const std::string cambio =
        "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) VALUES "
        "('KOP_12', 5, '";
    // Valid files to put back later; 46 queued in the module database's.
    const std::string nuevaTralun = b.tralun.path() + ".new", nuevaConfig = b.config.path() + ".new";
    ejecutaSql(b.tralun, "VACUUM INTO '" + nuevaTralun + "'");
    ejecutaSql(b.config, "VACUUM INTO '" + nuevaConfig + "'");
    Abierta(nuevaTralun).exec(cambio + "46', 0)");

    // KOP_12 holds 0 to 25: 45 is never confirmed, and a change taken again
    // and again from a file the daemon cannot write would go out again and
    // again. It goes into the old file as a cycle begins (held meanwhile, so
    // that the daemon cannot take it earlier).
    b.tralun.lock();
    const size_t ciclosAntes = cuenta(testsupport::readFile(b.log), "SUPERVISION MODE");
    ASSERT_TRUE(esperaA([&] { return cuenta(testsupport::readFile(b.log), "SUPERVISION MODE") > ciclosAntes; }, 60));
    b.tralun.exec(cambio + "45', 0)");
    const int64_t desde = msReales();
    auto ponTexto = [](const std::string& path) {
      std::ofstream(path + ".txt", std::ios::binary) << std::string(4096, 'x');
      return std::rename((path + ".txt").c_str(), path.c_str());
    };
    if (texto) {
      ASSERT_EQ(ponTexto(b.tralun.path()), 0);
      ASSERT_EQ(ponTexto(b.config.path()), 0);
    } else {
      ASSERT_EQ(std::remove(b.tralun.path().c_str()), 0);
    }
    b.tralun.unlock();

    // Three supervision broadcasts: some thirty cycles.
    const size_t ciclos = cuenta(testsupport::readFile(b.log), "SUPERVISION MODE");
    ASSERT_TRUE(esperaA([&] { return cuenta(testsupport::readFile(b.log), "SUPERVISION MODE") >= ciclos + 3; }, 60))
        << testsupport::readFile(b.log);
    EXPECT_LE(escritosDesde(registroRack, desde, "2d"), 1u) << testsupport::readFile(registroRack);
    const std::string linea = texto ? "vigilaBasesDatos: Error abriendo base de datos: "
                                    : "vigilaBasesDatos: Database file is missing: ";
    const std::string log = testsupport::readFile(b.log);
    EXPECT_EQ(cuenta(log, linea + b.tralun.path() + "\n"), 1u) << log;
    EXPECT_EQ(cuenta(log, "vigilaBasesDatos: Error abriendo base de datos: " + b.config.path() + "\n"),
              texto ? 1u : 0u)
        << log;
    EXPECT_EQ(cuenta(log, "Error updating variableModif value"), 0u) << log;

    ASSERT_EQ(std::rename(nuevaTralun.c_str(), b.tralun.path().c_str()), 0);
    if (texto) {
      ASSERT_EQ(std::rename(nuevaConfig.c_str(), b.config.path().c_str()), 0);
    }
    Abierta tralun(b.tralun.path());
    ASSERT_TRUE(esperaA([&] {
      return escritosDesde(registroRack, desde, "2e") >= 1 && b.kop->configByte(8) == 46 &&
             tralun.query("SELECT * FROM variableModuloModif").empty() &&
             !tralun.query("SELECT * FROM modulo WHERE idTralun = 5").empty();
    }, 60)) << testsupport::readFile(b.log) << testsupport::readFile(registroRack);
    EXPECT_EQ(cuenta(testsupport::readFile(b.log), "vigilaBasesDatos: Database file was replaced, reopened: " +
                                                       b.tralun.path() + "\n"),
              1u)
        << testsupport::readFile(b.log);
    EXPECT_LE(escritosDesde(registroRack, desde, "2d"), 1u) << testsupport::readFile(registroRack);
    ::kill(pid, SIGKILL);
    espera(pid);
  }
};

TEST_F(DaemonBasesFuera, AModuleDatabaseDeleted) { prueba(false); }
TEST_F(DaemonBasesFuera, AFileThatIsNotADatabaseRenamedOverBoth) { prueba(true); }

TEST_F(Daemon, OneCopyAtATime) {
  UnKop b(*this, 1);
  testsupport::expectOneCopyAtATime(root_, "tralun", [&](const testsupport::Copy& c) {
    return testsupport::startProgram(TRALUN_PATH,
                                     {"--configDB", b.config.path(), "--tralunDB", b.tralun.path(), "-l", c.output},
                                     {"HEADEND_TIME_SCALE=50", "HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
  });
}

// The bus has one master: while another program holds the line the daemon
// does not drive it and stops as with a line that does not open, and gives
// back none of the changes that the holder has taken.
TEST_F(Daemon, ABusLineHeldElsewhereIsNotShared) {
  UnKop b(*this, 1);
  b.tralun.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                "VALUES ('KOP_12', 1, '20', 1)");
  const int otro = ::open(b.rack.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(otro, 0);
  ASSERT_EQ(::flock(otro, LOCK_EX | LOCK_NB), 0);
  Salida s;
  s.estado = esperaFin(lanza({"--configDB", b.config.path(), "--tralunDB", b.tralun.path()}, b.entorno), 60);
  s.err = testsupport::readFile(root_.dir() + "/err.txt");
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.err, root_.dir() + "/dev/tralun: " + std::strerror(EBUSY) + "\nError inicializando cabecera\n");
  EXPECT_TRUE(b.rack.received().empty());
  EXPECT_EQ(consulta(b.tralun, "SELECT leidoControlTralun FROM variableModuloModif"),
            (std::vector<testsupport::DbRow>{{std::string("1")}}));
  ::close(otro);
}

}  // namespace
