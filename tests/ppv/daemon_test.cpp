// ppv and osd as the start scripts run them: version, usage, and a SIGKILL
// at any point of a pass followed by a restart, which loses no order and
// queues none twice.
#include <gtest/gtest.h>

#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "program_run.h"
#include "temp_root.h"

namespace {

using testsupport::readFile;

class DaemonPPV : public ::testing::Test {
 protected:
  int corre(const char* programa, const std::vector<std::string>& args) {
    return testsupport::waitProgramFor(arranca(programa, args), 30);
  }
  pid_t arranca(const char* programa, const std::vector<std::string>& args, const std::string& escala = "1") {
    return programas_.add(testsupport::startProgram(
        programa, args, {"HEADEND_TIME_SCALE=" + escala, "HEADEND_LOG_FILE=" + root_.dir() + "/log.txt"},
        root_.dir() + "/out.txt", root_.dir() + "/err.txt"));
  }
  std::string salida() { return readFile(root_.dir() + "/out.txt"); }
  testsupport::TempRoot root_;
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST_F(DaemonPPV, VersionAndUsage) {
  for (const char* programa : {PPV_PATH, OSD_PATH}) {
    EXPECT_EQ(corre(programa, {"-v", "--webDB", "/a", "--tralunDB", "/b"}), 1);
    EXPECT_EQ(salida(), std::string(programa) + " version 0.1\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--webDB", "/x"},
                                                 {"--tralunDB", "/x"}, {"--webDB"}, {"-h"}, {"--nada"}}) {
      EXPECT_EQ(corre(programa, args), 0);
      EXPECT_EQ(salida().find(std::string("usage: ") + programa + " [ -hv ] \n  [ --vv ]  (type=FLAG)\n"), 0u)
          << salida();
    }
  }
}

// Both programs on one module database, killed again and again at random
// points and restarted; then left to settle.
TEST_F(DaemonPPV, KilledMidPassAndRestartedLosesNothing) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::makeDirs(root_.dir() + "/tmp");
  for (int dir : {7, 8, 9}) {
    const std::string d = std::to_string(dir);
    tralun.exec("INSERT INTO modulo (idTralun, modelo) VALUES (" + d + ", 'XEV-K701')");
    tralun.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES "
                "('PID_PPV_D+', " + d + ", '1', 'PID_PPV_D+'), ('OPERADOR_PPV_D+', " + d + ", '0', 'OPERADOR_PPV_D+')");
    config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+', '" + d + "/2'), "
                "('ppv_d+_operador', '" + d + "/5')");
  }
  config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('msj_osd', '20/1'), ('msj_osd_texto', '20/HOLA')");
  const std::vector<std::string> ppvArgs{"--webDB", config.path(), "--tralunDB", tralun.path()};
  unsigned semilla = 7;
  for (int vez = 0; vez < 10; ++vez) {
    const pid_t ppv = arranca(PPV_PATH, ppvArgs, "200");
    const pid_t osd = arranca(OSD_PATH, ppvArgs, "200");
    semilla = semilla * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + (semilla >> 16) % 60));
    testsupport::killProgram(ppv);
    testsupport::killProgram(osd);
  }
  const pid_t ppv = arranca(PPV_PATH, ppvArgs, "200");
  const pid_t osd = arranca(OSD_PATH, ppvArgs, "200");
  std::vector<std::string> esperada;
  for (int dir : {7, 8, 9}) {
    const std::string d = std::to_string(dir);
    esperada.insert(esperada.end(), {d + " PID_PPV_D+=2", d + " OPERADOR_PPV_D+=5", d + " RVZ_M_SINT=01",
                                     d + " OSD_DATA=/tmp/teletex_mod_" + d + "_1.txt"});
  }
  esperada.insert(esperada.end(), {"20 RVZ_M_SINT=01", "20 OSD_DATA=/tmp/teletex_mod_20_1.txt"});
  std::sort(esperada.begin(), esperada.end());
  std::vector<std::string> hay;
  testsupport::waitUntil(
      [&] {
        hay.clear();
        for (const auto& f : tralun.queryWhileBusy("SELECT dirTralun, idTipoVariableModulo, valor FROM variableModuloModif"))
          hay.push_back(*f[0] + " " + *f[1] + "=" + *f[2]);
        std::sort(hay.begin(), hay.end());
        return hay.size() >= esperada.size();
      },
      30);
  // A few more passes (a pass takes about 75 ms at this speed).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  hay.clear();
  for (const auto& f : tralun.queryWhileBusy("SELECT dirTralun, idTipoVariableModulo, valor FROM variableModuloModif"))
    hay.push_back(*f[0] + " " + *f[1] + "=" + *f[2]);
  std::sort(hay.begin(), hay.end());
  EXPECT_EQ(hay, esperada);
  EXPECT_TRUE(testsupport::programRunning(ppv));
  EXPECT_TRUE(testsupport::programRunning(osd));
  testsupport::killProgram(ppv);
  testsupport::killProgram(osd);
  const std::string f = readFile(root_.dir() + "/tmp/teletex_mod_20_1.txt");
  ASSERT_EQ(f.size(), 6u + 42u);  // the message on the header row: one packet
  EXPECT_EQ(f.substr(0, 6), std::string("\x01\x7F\x05\x05\x01\x0A", 6));
}

using testsupport::WrongDb;

size_t cuenta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// Each database path of either program naming a wrong file: a missing file
// or one that is not a database is logged at every pass, which the program
// goes on trying, and nothing is made at the path; a database without the
// tables is named in one error line, once, and the passes go on using it.
TEST_F(DaemonPPV, WrongDatabaseFiles) {
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {{"--webDB", "configuracion"}, {"--tralunDB", "variableModulo, variableModuloModif"}};
  // The OSD sender's shown list and pages, as on the unit: a module is
  // shown only once the list names it.
  testsupport::makeDirs(root_.dir() + "/tmp");
  int n = 0;
  for (const char* programa : {PPV_PATH, OSD_PATH}) {
    for (const Base& b : bases) {
      for (WrongDb tipo : testsupport::kWrongDbs) {
        SCOPED_TRACE(std::string(programa) + " " + b.opcion + ": " + testsupport::wrongDbName(tipo));
        const std::string dir = root_.dir() + "/caso" + std::to_string(++n);
        testsupport::TestDb config(testsupport::Schema::Config, root_.path("/caso" + std::to_string(n) + "/config.db"));
        testsupport::TestDb tralun(testsupport::Schema::Tralun, dir + "/tralun.db");
        // Work for each pass: a PPV module and an OSD message to look up.
        tralun.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES "
                    "('PID_PPV_D+', 7, '1', 'PID_PPV_D+')");
        config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('ppv_d+', '7/2'), ('msj_osd', '20/1')");
        const std::string mala = dir + "/mala.db";
        testsupport::makeWrongDb(tipo, mala);
        std::vector<std::string> args = {"--webDB", config.path(), "--tralunDB", tralun.path()};
        *(std::find(args.begin(), args.end(), b.opcion) + 1) = mala;
        const std::string log = root_.dir() + "/log.txt";
        testsupport::writeFile(log, "");
        const pid_t pid = arranca(programa, args, "200");
        // Lines that each pass writes a known number of times, so that two
        // passes at least are seen: the OSD sender's pass reads the settings
        // three times (time zone, sub-zone, messages) and a module's
        // variables twice.
        std::string fallo = "2 initDb: Error opening data base: " + mala + ":";
        size_t veces = 2;
        if (tipo == WrongDb::NoTables && programa == std::string(PPV_PATH)) {
          fallo = "main: Configuration or module identifiers not read, pass skipped";
        } else if (tipo == WrongDb::NoTables) {
          const bool web = b.opcion == std::string("--webDB");
          fallo = std::string("Error reading data table ") + (web ? "configuracion" : "variableModulo") + " . Attempt: 0";
          veces = web ? 4 : 3;
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return cuenta(readFile(log), fallo) >= veces; }, 30)) << readFile(log);
        EXPECT_TRUE(testsupport::programRunning(pid));
        testsupport::killProgram(pid);
        const std::string lineas = readFile(log);
        if (tipo == WrongDb::NoTables) {
          EXPECT_EQ(cuenta(lineas, "3 initDb: Missing table in database " + mala + ": " + b.tablas + "\n"), 1u)
              << lineas;
          EXPECT_EQ(cuenta(lineas, "Missing table"), 1u) << lineas;
        } else {
          EXPECT_NE(readFile(root_.dir() + "/err.txt")
                        .find(tipo == WrongDb::Missing ? "unable to open database file: " : "file is not a database: "),
                    std::string::npos)
              << readFile(root_.dir() + "/err.txt");
        }
        EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
      }
    }
  }
}

TEST_F(DaemonPPV, OneCopyAtATime) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  for (const char* programa : {PPV_PATH, OSD_PATH}) {
    SCOPED_TRACE(programa);
    const std::string nombre = std::string(programa).substr(std::string(programa).rfind('/') + 1);
    testsupport::expectOneCopyAtATime(root_, nombre, [&](const testsupport::Copy& c) {
      return testsupport::startProgram(programa, {"--webDB", config.path(), "--tralunDB", tralun.path()},
                                       {"HEADEND_TIME_SCALE=200", "HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
    });
  }
}

// Test mode as the programs run it: every pass prints the test clock, which
// starts at the program's own date and moves on by its own step per pass.
TEST_F(DaemonPPV, TestModeClockStartsAtItsDateAndStepsPerPass) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::makeDirs(root_.dir() + "/tmp");
  struct Caso {
    const char* programa;
    std::vector<std::string> lineas;
  };
  const std::vector<Caso> casos = {
      {PPV_PATH,
       {"*********horaParaTest: 17:30:00 2008-09-25 (1222363800)", "*********horaParaTest: 17:35:00 2008-09-25 (1222364100)",
        "*********horaParaTest: 17:40:00 2008-09-25 (1222364400)"}},
      {OSD_PATH,
       {"*********horaParaTest: 15:30:00 2007-02-18 (1171812600)", "*********horaParaTest: 16:00:00 2007-02-18 (1171814400)",
        "*********horaParaTest: 16:30:00 2007-02-18 (1171816200)"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.programa);
    // The earlier program's output is not this one's.
    ::unlink((root_.dir() + "/out.txt").c_str());
    const pid_t pid = arranca(c.programa, {"--webDB", config.path(), "--tralunDB", tralun.path(), "--doTest"}, "200");
    std::vector<std::string> lineas;
    const auto lee = [&] {
      lineas.clear();
      std::istringstream in(salida());
      for (std::string l; std::getline(in, l) && lineas.size() < 3;)
        if (l.find("horaParaTest") != std::string::npos) lineas.push_back(l);
      return lineas.size() >= 3;
    };
    EXPECT_TRUE(testsupport::waitUntil(lee, 60)) << salida();
    EXPECT_TRUE(testsupport::programRunning(pid));
    testsupport::killProgram(pid);
    EXPECT_EQ(lineas, c.lineas);
  }
}

// Test mode beside a running daemon of the same name: refused like a second
// copy, the daemon runs on.
TEST_F(DaemonPPV, TestModeBesideARunningDaemonIsRefused) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  testsupport::makeDirs(root_.dir() + "/tmp");
  const std::vector<std::string> args{"--webDB", config.path(), "--tralunDB", tralun.path()};
  for (const auto& [programa, nombre] : {std::pair<const char*, std::string>{PPV_PATH, "ppv"}, {OSD_PATH, "osd"}}) {
    SCOPED_TRACE(nombre);
    const std::string bloqueo = root_.dir() + "/var/run/" + nombre + ".lock";
    const pid_t demonio = arranca(programa, args, "200");
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::holdsLock(demonio, bloqueo); }, 60));
    std::vector<std::string> prueba = args;
    prueba.push_back("--doTest");
    EXPECT_EQ(corre(programa, prueba), 1);
    EXPECT_EQ(readFile(root_.dir() + "/err.txt"), "Another copy of " + nombre + " is running (" + bloqueo + ")\n");
    EXPECT_TRUE(testsupport::programRunning(demonio));
    testsupport::killProgram(demonio);
  }
}

}  // namespace
