// The program tralun as the start scripts run it: command line, start-up
// failures, and a run against a simulated rack with a direct-drive module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbfixture/test_db.h"
#include "rack/models/kop_module.h"
#include "rack/sim_rack.h"
#include "temp_root.h"

namespace {

struct Salida {
  int estado = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class Daemon : public ::testing::Test {
 protected:
  // Starts tralun with `args`; output goes to files under the root.
  pid_t lanza(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {}) {
    const std::string out = root_.dir() + "/out.txt", err = root_.dir() + "/err.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      int fo = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      int fe = ::open(err.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ::dup2(fo, 1);
      ::dup2(fe, 2);
      for (const auto& e : entorno) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(TRALUN_PATH));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TRALUN_PATH, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  Salida espera(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    Salida s;
    s.estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    s.out = testsupport::readFile(root_.dir() + "/out.txt");
    s.err = testsupport::readFile(root_.dir() + "/err.txt");
    return s;
  }
  Salida ejecuta(const std::vector<std::string>& args) { return espera(lanza(args)); }

  // Polls `condicion` for up to `segundos`.
  static bool esperaA(const std::function<bool()>& condicion, int segundos) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (std::chrono::steady_clock::now() < fin) {
      if (condicion()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condicion();
  }

  // The daemon writes the same database: a statement of the test that meets
  // its lock is tried again.
  static std::vector<testsupport::DbRow> consulta(testsupport::TestDb& db, const std::string& sql) {
    for (int i = 0;; ++i) {
      try {
        return db.query(sql);
      } catch (const std::runtime_error&) {
        if (i > 200) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  static void ejecutaSql(testsupport::TestDb& db, const std::string& sql) {
    for (int i = 0;; ++i) {
      try {
        db.exec(sql);
        return;
      } catch (const std::runtime_error&) {
        if (i > 200) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  testsupport::TempRoot root_;
};

TEST_F(Daemon, CommandLineOutcomes) {
  Salida v = ejecuta({"-v"});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.out, std::string(TRALUN_PATH) + " version 0.1\n");

  Salida h = ejecuta({"--help"});
  EXPECT_EQ(h.estado, 0);
  EXPECT_EQ(h.out.rfind(std::string("usage: ") + TRALUN_PATH + " [ -lphv ] \n", 0), 0u) << h.out;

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

// The daemon finds the module, stores it, applies a queued change; killed
// and started again, it finds the module's row and keeps its queue.
TEST_F(Daemon, RunsAgainstASimulatedRack) {
  rack::SimRack rackSim;
  auto kop = std::make_shared<rack::models::KopModule>(2);
  rackSim.addModule(kop);
  rackSim.start();
  ASSERT_EQ(::symlink(rackSim.slavePath().c_str(), root_.path("/dev/tralun").c_str()), 0);
  {
    const std::string mem = root_.path("/dev/mem");
    int fd = ::open(mem.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(::ftruncate(fd, off_t(0xFFFFF000UL + 4096)), 0);
    ::close(fd);
  }
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', 'KRO-200')");
  const std::string log = root_.dir() + "/daemon.log";
  const std::vector<std::string> entorno = {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=50",
                                            "HEADEND_LOG_FILE=" + log};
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

}  // namespace
