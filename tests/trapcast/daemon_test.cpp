// trapcast as the start scripts run it: its command line, and the daemon
// with the real trap tool and a real receiver on loopback, killed with
// SIGKILL mid-cycle and restarted, and with its status database locked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "program_run.h"
#include "snmptrapd/snmptrapd.h"
#include "standin/recording_standin.h"
#include "temp_root.h"
#include "trapcast/descriptores.h"
#include "trapcast/opciones.h"

namespace {

const std::string P = norva::kPrefijoOID;

class TrapcastDaemon : public ::testing::Test {
 protected:
  // Starts trapcast with HEADEND_TIME_SCALE=10 in its environment and its stdout and stderr in
  // `salida`.txt and `salida`.err under the root; registering the pid in programas_ makes sure it
  // is killed when the test ends, even if an assertion returns early.
  pid_t lanza(const std::vector<std::string>& args, const std::string& salida = "out") {
    return programas_.add(testsupport::startProgram(TRAPCAST_PATH, args, {"HEADEND_TIME_SCALE=10"},
                                                    root_.dir() + "/" + salida + ".txt",
                                                    root_.dir() + "/" + salida + ".err"));
  }
  // Starts trapcast and blocks until it exits, returning what waitProgram reports, which the tests
  // compare with exit codes 0 and 1.
  int ejecuta(const std::vector<std::string>& args) { return testsupport::waitProgram(lanza(args)); }
  // Reads only the default "out" file, so it sees the output of lanza or ejecuta calls that keep
  // the default name.
  std::string salida() { return testsupport::readFile(root_.dir() + "/out.txt"); }

  testsupport::TempRoot root_;
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

TEST_F(TrapcastDaemon, CommandLine) {
  const std::string uso = std::string("usage: ") + TRAPCAST_PATH + norva::textoUsoTrapcast();
  EXPECT_EQ(ejecuta({"a.db", "b.db"}), 0);
  EXPECT_EQ(salida(), uso);
  EXPECT_EQ(ejecuta({"-h", "a", "b", "c"}), 0);
  EXPECT_EQ(salida(), uso);
  EXPECT_EQ(ejecuta({"--nada", "a", "b", "c"}), 0);
  EXPECT_EQ(salida(), uso);
  EXPECT_EQ(ejecuta({"-v", "a", "b", "c"}), 0);
  // The first 15 characters are the leading newline, "Version: 0.1", a newline and the first
  // letter of the next line; the rest of the version text is not checked, apart from the "Time: "
  // line below.
  EXPECT_EQ(salida().compare(0, 15, "\nVersion: 0.1\nC"), 0) << salida();
  EXPECT_NE(salida().find("\nTime: "), std::string::npos);
  // Three paths that do not exist make trapcast print the Spanish message and exit with 1, unlike
  // the usage cases above, which exit with 0.
  EXPECT_EQ(ejecuta({root_.dir() + "/no.db", root_.dir() + "/no.db", root_.dir() + "/no.db"}), 1);
  EXPECT_EQ(salida(), "No existe la base de datos. Saliendo...");
}

// A database path naming a file without trapcast's tables: the file and
// its missing tables are named in one error line at start, and the daemon
// goes on with its passes.
TEST_F(TrapcastDaemon, DatabaseWithoutItsTablesIsNamedOnce) {
  // The expected missing-table text for the argument at the same index; the status database lacks
  // two tables, which are named together, joined by ", ".
  const char* const tablas[] = {"configuracion", "alarma, siglevel", "variableModulo"};
  testsupport::makeDirs(root_.dir() + "/tmp");
  // Every outer pass runs uname once (the unit identity).
  testsupport::RecordingStandin uname(root_, "/usr/bin/uname");
  // Each case passes real databases for two arguments and the table-less file for the argument at
  // index i.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(tablas[i]);
    const std::string dir = root_.dir() + "/caso" + std::to_string(i);
    testsupport::makeDirs(dir);
    testsupport::TestDb config(testsupport::Schema::Config, dir + "/config.db");
    testsupport::TestDb status(testsupport::Schema::Status, dir + "/status.db");
    testsupport::TestDb modulos(testsupport::Schema::Tralun, dir + "/tralun.db");
    std::vector<std::string> args = {config.path(), status.path(), modulos.path()};
    const std::string mala = dir + "/mala.db";
    testsupport::makeWrongDb(testsupport::WrongDb::NoTables, mala);
    args[size_t(i)] = mala;
    const size_t pasadas = uname.runs().size();
    const std::string log = dir + "/trapcast.log";
    const pid_t pid = programas_.add(testsupport::startProgram(
        TRAPCAST_PATH, args, {"HEADEND_TIME_SCALE=10", "HEADEND_LOG_FILE=" + log}, dir + "/out.txt", dir + "/err.txt"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return uname.runs().size() >= pasadas + 3; }, 60));
    EXPECT_TRUE(testsupport::programRunning(pid));
    testsupport::killProgram(pid);
    const std::string lineas = testsupport::readFile(log);
    const std::string linea = std::string("3 abreBaseDatos: Missing table in database ") + mala + ": " + tablas[i] + "\n";
    EXPECT_NE(lineas.find(linea), std::string::npos) << lineas;
    // No second "Missing table" appears after the expected line, so the error is logged once
    // despite several passes.
    EXPECT_EQ(lineas.find("Missing table", lineas.find(linea) + linea.size()), std::string::npos) << lineas;
    EXPECT_TRUE(testsupport::wrongDbUntouched(testsupport::WrongDb::NoTables, mala));
  }
}

class TrapcastConReceptor : public TrapcastDaemon {
 protected:
  void SetUp() override {
    // The receiver is started by the fixture member; without it every test of this fixture is
    // skipped rather than failed.
    if (!receptor_.running()) GTEST_SKIP() << "no notification receiver: " << receptor_.why();
    // The board's tools: the real trap tool, stand-ins of the others.
    testsupport::installTrapTool(root_.path("/usr/bin/snmptrap"), root_.dir() + "/snmp");
    testsupport::makeDirs(root_.dir() + "/tmp");
    testsupport::writeFile(root_.path("/etc/norva_serial"), "SN0042\n");
    // These are host paths, not paths under the root, so the host needs both the trap tool and the
    // receiver installed.
    for (const char* f : {"/usr/bin/snmptrap", "/usr/sbin/snmptrapd"}) {
      struct stat st;
      if (::stat(f, &st) != 0) GTEST_SKIP() << f << " is missing";
    }
    const std::pair<const char*, const char*> ajustes[] = {
        {"SNMP_activar", "1"},          {"SNMP_community", "public"},         {"SNMP_threshold", "0"},
        {"SNMP_numero_traps", "1"},     {"SNMP_tiempo_entre_traps", "2"},     {"SNMP_intervalo_estado", "0"},
        {"siglevelctl_modelolector", "KRO-200"}, {"identifica_LOCALIZACION", "Azotea"},
        {"SNMP_traps", "ColdStart\ntemperatura\nnummodulos\ntralunstats\n"}};
    for (const auto& a : ajustes)
      config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('") + a.first + "', '" + a.second +
                   "')");
    // The manager address comes from the running receiver, so it is inserted here instead of in
    // the table above.
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('SNMP_IP_manager', '" + receptor_.address() + "')");
  }
  // A distinct `salida` keeps each restarted daemon's output in its own files instead of
  // overwriting the previous run's.
  pid_t arranca(const std::string& salida = "out") { return lanza({config_.path(), status_.path(), modulos_.path()}, salida); }
  long alarma(const std::string& tipo, const std::string& valor) {
    // creacion_ is incremented first, so each alarm gets a later creation time, the first one
    // 1600000001.
    status_.execWhileBusy("INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, flapping, valorSNMP) "
                          "VALUES (" + std::to_string(++creacion_) + ", '" + tipo + "', 'v', 0, '', 0, '" + valor + "')");
    // Returns the row id of the alarm just inserted so a test can update that row later, as the
    // recovery below does.
    return long(sqlite3_last_insert_rowid(status_.raw()));
  }
  // How many notifications arrived with trap identifier `oid` and first value `valor` (any when empty).
  int cuantos(const std::string& oid, const std::string& valor = "") {
    int n = 0;
    // Matches on the trap identifier and, when `valor` is given, on the text of the first varbind
    // only.
    for (const auto& t : receptor_.received())
      if (t.trapOid() == oid && (valor.empty() || (!t.values().empty() && t.values()[0].second == valor))) ++n;
    return n;
  }
  bool espera(const std::string& oid, const std::string& valor, int n, int segundos = 20) {
    // Polls the receiver until at least n matching notifications have arrived, giving up after
    // `segundos` seconds.
    return testsupport::waitUntil([&] { return cuantos(oid, valor) >= n; }, segundos);
  }

  testsupport::TestDb config_{testsupport::Schema::Config, root_.path("/db/config.db")};
  testsupport::TestDb status_{testsupport::Schema::Status, root_.path("/db/status.db")};
  testsupport::TestDb modulos_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  testsupport::RecordingStandin ipkg_{root_, "/usr/bin/ipkg"}, uname_{root_, "/usr/bin/uname"},
      uptime_{root_, "/usr/bin/uptime"};
  testsupport::SnmpTrapd receptor_{root_.dir() + "/snmptrapd"};
  long creacion_ = 1600000000;
};

TEST_F(TrapcastConReceptor, KilledMidCycleAndRestarted) {
  const std::string kCold = ".1.3.6.1.6.3.1.1.5.1";
  const long temperatura = alarma("temperatura", "47");
  alarma("nummodulos", "3");
  pid_t pid = arranca();
  // The start notification and the ON notifications for temperatura (.3.7) and nummodulos (.3.1)
  // must all arrive before the kill cycle starts.
  ASSERT_TRUE(espera(kCold, "", 1));
  ASSERT_TRUE(espera(P + ".3.7", "STRING: \"ON\"", 1));
  ASSERT_TRUE(espera(P + ".3.1", "STRING: \"ON\"", 1));
  // Killed at several points of its cycle and started again each time.
  for (int espera_ms : {0, 130, 270, 410, 555, 730}) {
    ::usleep(useconds_t(espera_ms) * 1000);
    testsupport::killProgram(pid);
    // Each restart writes to "out0", "out130" and so on, so every run's stderr is kept.
    pid = arranca("out" + std::to_string(espera_ms));
  }
  ::usleep(2000 * 1000);
  // After six kills and restarts each notification still arrived only once, so a restarted daemon
  // did not resend what was already sent.
  EXPECT_EQ(cuantos(kCold), 1);
  EXPECT_EQ(cuantos(P + ".3.7"), 1);
  EXPECT_EQ(cuantos(P + ".3.1"), 1);

  // A change while it runs after the restarts is sent once.
  status_.execWhileBusy("UPDATE alarma SET timeRecover = 1700000000 WHERE idAlarma = " + std::to_string(temperatura));
  EXPECT_TRUE(espera(P + ".3.7", "STRING: \"OFF\"", 1));
  ::usleep(1500 * 1000);
  EXPECT_EQ(cuantos(P + ".3.7", "STRING: \"OFF\""), 1);
  // Two in all: the ON from before the restarts and this one OFF.
  EXPECT_EQ(cuantos(P + ".3.7"), 2);
  testsupport::killProgram(pid);
}

TEST_F(TrapcastConReceptor, StatusDatabaseLockedForFiveSeconds) {
  alarma("temperatura", "47");
  const pid_t pid = arranca();
  ASSERT_TRUE(espera(P + ".3.7", "STRING: \"ON\"", 1));
  // Inserted before the lock, so the daemon only sees this alarm once the five-second lock ends.
  alarma("tralunstats", "x");
  status_.lock();
  ::usleep(5000 * 1000);
  status_.unlock();
  EXPECT_TRUE(espera(P + ".3.2", "STRING: \"ON\"", 1));
  // The lock outlasted every attempt of some selects.
  EXPECT_NE(testsupport::readFile(root_.dir() + "/out.err").find("Error reading data table alarma . Attempt: 2"),
            std::string::npos);
  ::usleep(1000 * 1000);
  // Nothing lost, and an unreadable table was no recovery.
  EXPECT_EQ(cuantos(P + ".3.7"), 1);
  // Only one ON for the new alarm, so failing to read the locked table was not taken as a recovery
  // followed by a new alarm.
  EXPECT_EQ(cuantos(P + ".3.2"), 1);
  testsupport::killProgram(pid);
}

}  // namespace
