// The scheduler as the start scripts run it: version, usage, log file, a
// database that does not open, and one schedule carried out on a fast clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "program_run.h"
#include "temp_root.h"

namespace {

// Runs the built scheduler as a child process, the way the start scripts do. Each run writes its
// standard output and standard error to one file in the temporary root. The ProgramGuard member
// records every child so that it ends with the test.
class SchedulerDaemon : public ::testing::Test {
 protected:
  // Forks. The child sends both output streams to out.txt, adds each "NAME=value" in entorno to
  // its environment, and execs the scheduler with SCHEDULER_PATH as argv[0] followed by args. The
  // parent hands the pid to programas_ and returns what add gives back.
  pid_t lanza(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {}) {
    // Every run uses the same file, so salida() only shows the output of the latest run.
    const std::string out = root_.dir() + "/out.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      // O_TRUNC empties the file, so text from an earlier run cannot satisfy a later check.
      int fo = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ::dup2(fo, 1);
      ::dup2(fo, 2);
      // putenv keeps the pointer it is given rather than a copy, so each string in entorno must
      // stay alive until execv. It does, because the caller's vector outlives the child's time in
      // this function.
      for (const auto& e : entorno) ::putenv(const_cast<char*>(e.c_str()));
      // The version line and the usage text both start with argv[0], which is why the checks build
      // their expected text from SCHEDULER_PATH.
      std::vector<char*> argv{const_cast<char*>(SCHEDULER_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(SCHEDULER_PATH, argv.data());
      ::_exit(127);
    }
    return programas_.add(pid);
  }
  // Blocks until the child ends. A normal exit gives its exit status; a death by signal gives 128
  // plus the signal number, so SIGKILL (9) gives 137.
  int espera(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string salida() { return testsupport::readFile(root_.dir() + "/out.txt"); }
  testsupport::TempRoot root_;
  std::vector<std::string> entorno_{};
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST_F(SchedulerDaemon, VersionUsageAndLogFile) {
  // -v prints the version line and ends with status 0.
  EXPECT_EQ(espera(lanza({"-v"})), 0);
  EXPECT_EQ(salida(), std::string(SCHEDULER_PATH) + " version 0.1\n");

  // Each of these argument sets must end with status 0 and the usage text. With "-h -v" the usage
  // wins over the version.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--tralunDB", "/x"}, {"--otra"}, {"-h", "-v"}, {"--webDB"}}) {
    EXPECT_EQ(espera(lanza(args)), 0);
    EXPECT_NE(salida().find(std::string("usage: ") + SCHEDULER_PATH + " [ -lhv ] \n  [ --tralunDB ]  (type=STRING)\n"),
              std::string::npos)
        << salida();
  }

  const std::string log = root_.dir() + "/sched.log";
  testsupport::writeFile(log, "old text\n");
  // -l sends the output to the named file. The stray argument leads to the usage text.
  EXPECT_EQ(espera(lanza({"-l", log, "stray"})), 0);
  // rfind(text, 0) == 0 checks that the log starts with the usage text.
  EXPECT_EQ(testsupport::readFile(log).rfind("usage: ", 0), 0u);
  // The log file is rewritten rather than appended to, so the earlier contents are gone.
  EXPECT_EQ(testsupport::readFile(log).find("old text"), std::string::npos);
}

TEST_F(SchedulerDaemon, DatabaseThatDoesNotOpenEndsWithZero) {
  const std::string lineas = root_.dir() + "/log.txt";
  const std::string sinCarpeta = root_.dir() + "/no/such/dir/x.db";
  // Both databases lie in a directory that does not exist. The scheduler still ends with status 0
  // and writes its two error lines to the file named in HEADEND_LOG_FILE.
  EXPECT_EQ(espera(lanza({"--tralunDB", sinCarpeta, "--webDB", sinCarpeta}, {"HEADEND_LOG_FILE=" + lineas})), 0);
  const std::string log = testsupport::readFile(lineas);
  EXPECT_NE(log.find("initDb: Error opening data base: " + sinCarpeta + ":"), std::string::npos) << log;
  EXPECT_NE(log.find("loop: Error initializing database connections"), std::string::npos) << log;
}

// A schedule at the next minute of a clock that runs 60 times faster: the
// parameter change is queued once and the one-shot schedule deleted.
TEST_F(SchedulerDaemon, QueuesTheChangeOfADueSchedule) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  // Module 4, of module type 21, is the target. The confTipo below is made for that same type, so
  // the types match.
  tralun.exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun) VALUES (4, 4, 21)");
  config.exec("INSERT INTO confTipo (idConfTipo, idTipoModuloTralun, tipoSchedule) VALUES (1, 21, 2)");
  config.exec("INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('KAB_13', 1, '474')");
  // The start of the minute two whole minutes ahead. For example, a clock at 1000 s gives (16 + 2)
  // * 60 = 1080 s.
  const long inicio = (long(::time(nullptr)) / 60 + 2) * 60;
  // repetir 0 makes the schedule one-shot; activa is 1 and idTipo is 0.
  config.exec("INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, activa, idTipo) VALUES (1, 4, " +
              std::to_string(inicio) + ", 0, 0, 1, 0)");
  const pid_t pid = lanza({"--tralunDB", tralun.path(), "--webDB", config.path()}, {"HEADEND_TIME_SCALE=60"});
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Returns the row count as text. When the query throws it returns "busy", which, like any value
  // other than "0", keeps the loop below polling.
  auto quedan = [&config] {
    try {
      return *config.query("SELECT count(*) FROM schedule").front()[0];
    } catch (const std::exception&) {
      return std::string("busy");  // the scheduler is writing
    }
  };
  // Polls every 50 ms until the schedule row is gone or the 20-second deadline passes.
  while (std::chrono::steady_clock::now() < fin && quedan() != "0")
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // two more minutes
  ::kill(pid, SIGKILL);
  espera(pid);
  const auto cambios = tralun.query("SELECT idTipoVariableModulo, dirTralun, valor, leidoControlTralun FROM variableModuloModif");
  // Exactly one queued row shows that the extra minutes added no second change. ASSERT stops the
  // test before the rows are indexed.
  ASSERT_EQ(cambios.size(), 1u) << salida();
  EXPECT_EQ(*cambios[0][0], "KAB_13");
  // dirTralun holds the idTralun of the module the schedule names.
  EXPECT_EQ(*cambios[0][1], "4");
  EXPECT_EQ(*cambios[0][2], "474");
  EXPECT_EQ(*cambios[0][3], "0");
  // The confTipo is removed along with the one-shot schedule.
  EXPECT_EQ(*config.query("SELECT count(*) FROM confTipo").front()[0], "0");
}

using testsupport::WrongDb;

// Counts occurrences of parte. The next search starts one character after the last hit, so
// overlapping hits count: "aaa" holds "aa" twice.
size_t cuenta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// Each database path naming a wrong file: a missing file or one that is not
// a database ends the scheduler with its open-failure lines and status 0,
// and nothing is made at the path; a database without the scheduler's
// tables is named in one error line, once, and the scheduler goes on from
// minute to minute.
TEST_F(SchedulerDaemon, WrongDatabaseFiles) {
  // A database option paired with the table list the scheduler is expected to name when that
  // database has none of its tables.
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {
      {"--tralunDB", "modulo, variableModuloModif, ordenActfirmware, ServiciosSalida"},
      {"--webDB", "configuracion, schedule, confTipo, variableModuloConfTipo, playlistCanalInfo, ServiciosSalidaConf"}};
  int n = 0;
  for (const Base& b : bases) {
    for (WrongDb tipo : testsupport::kWrongDbs) {
      SCOPED_TRACE(std::string(b.opcion) + ": " + testsupport::wrongDbName(tipo));
      // n runs across both loops, so every case gets its own directory and its own databases.
      const std::string dir = root_.dir() + "/caso" + std::to_string(++n);
      testsupport::TestDb config(testsupport::Schema::Config, root_.path("/caso" + std::to_string(n) + "/config.db"));
      testsupport::TestDb tralun(testsupport::Schema::Tralun, dir + "/tralun.db");
      const std::string mala = dir + "/mala.db";
      testsupport::makeWrongDb(tipo, mala);
      std::vector<std::string> args = {"--tralunDB", tralun.path(), "--webDB", config.path(), "--vv"};
      *(std::find(args.begin(), args.end(), b.opcion) + 1) = mala;
      const std::string log = dir + "/log.txt";
      const pid_t pid = lanza(args, {"HEADEND_TIME_SCALE=60", "HEADEND_LOG_FILE=" + log});
      if (tipo == WrongDb::NoTables) {
        // Two minutes later: still at work, the line written once.
        const std::string minuto = "configuraHoraUnidadControl: Unable to find configuration";
        // Two per-minute lines prove the scheduler passed through its loop at least twice after it
        // started.
        EXPECT_TRUE(testsupport::waitUntil([&] { return cuenta(testsupport::readFile(log), minuto) >= 2; }, 30))
            << testsupport::readFile(log);
        EXPECT_TRUE(testsupport::programRunning(pid));
        testsupport::killProgram(pid);
        const std::string lineas = testsupport::readFile(log);
        // Even after several passes the missing-table line was written once, with the full list
        // from bases.
        EXPECT_EQ(cuenta(lineas, "3 initDb: Missing table in database " + mala + ": " + b.tablas + "\n"), 1u)
            << lineas;
        EXPECT_EQ(cuenta(lineas, "Missing table"), 1u) << lineas;
      } else {
        // The scheduler must end by itself, with status 0, within the wait.
        EXPECT_EQ(testsupport::waitProgramFor(pid, 30), 0);
        const std::string lineas = testsupport::readFile(log);
        EXPECT_NE(lineas.find("2 initDb: Error opening data base: " + mala + ":"), std::string::npos) << lineas;
        EXPECT_NE(lineas.find("2 loop: Error initializing database connections\n"), std::string::npos) << lineas;
        // The database library's own message goes to the program's output, not to the log file.
        // Its text depends on whether the file is missing or is something other than a database.
        EXPECT_NE(salida().find(tipo == WrongDb::Missing ? "unable to open database file: " : "file is not a database: "),
                  std::string::npos)
            << salida();
      }
      EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
    }
  }
}

TEST_F(SchedulerDaemon, OneCopyAtATime) {
  testsupport::TestDb config(testsupport::Schema::Config, root_.path("/db/config.db"));
  testsupport::TestDb tralun(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
  // Each copy gets its own output, log and stream paths from Copy but shares the two databases.
  testsupport::expectOneCopyAtATime(root_, "scheduler", [&](const testsupport::Copy& c) {
    return testsupport::startProgram(SCHEDULER_PATH,
                                     {"--tralunDB", tralun.path(), "--webDB", config.path(), "-l", c.output},
                                     {"HEADEND_TIME_SCALE=60", "HEADEND_LOG_FILE=" + c.log}, c.out, c.err);
  });
}

}  // namespace
