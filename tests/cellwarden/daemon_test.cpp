// The program as the start scripts run it, on the simulated modem: start-up
// failures, the PPP files, a hard reset at start, status rows and an SMS
// order, a data call handed to the (stand-in) PPP daemon, and a SIGKILL in
// the middle of a send followed by a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cellwarden/opciones.h"
#include "dbfixture/test_db.h"
#include "one_copy.h"
#include "gsmmodem/sim_modem.h"
#include "pinbank/pinbank.h"
#include "program_run.h"
#include "sys/single_copy.h"
#include "temp_root.h"

namespace {

struct Salida {
  int estado = -1;
  std::string out, err;
};

class CellwardenDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::symlink(modem_.slavePath().c_str(), root_.path("/dev/modemgsm").c_str()), 0);
    const int fd = ::open(root_.path("/dev/mem").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(AT91_SYS) + off_t(MAP_SIZE)), 0);
    ::close(fd);
    testsupport::makeDirs(root_.dir() + "/etc/ppp");
    ASSERT_EQ(::symlink(PPPD_STANDIN_PATH, root_.path("/usr/sbin/pppd").c_str()), 0);
    modem_.start();
  }
  pid_t lanza(const std::vector<std::string>& args) {
    return programas_.add(testsupport::startProgram(CELLWARDEN_PATH, args,
                                                    {"HEADEND_TIME_SCALE=20", "HEADEND_LOG_FILE=" + log_},
                                                    root_.dir() + "/out.txt", root_.dir() + "/out.err"));
  }
  Salida ejecuta(const std::vector<std::string>& args) {
    Salida s;
    s.estado = testsupport::waitProgramFor(lanza(args), 60);
    s.out = testsupport::readFile(root_.dir() + "/out.txt");
    s.err = testsupport::readFile(root_.dir() + "/out.err");
    return s;
  }
  std::vector<std::string> args(std::vector<std::string> mas = {}) {
    std::vector<std::string> a = {"--statusDB", status_.path(), "--configDB", config_.path(), "--vvvv"};
    a.insert(a.end(), mas.begin(), mas.end());
    return a;
  }
  std::string estadoOrden(int id) {
    auto f = status_.queryWhileBusy("SELECT estado, numIntentosRealizados FROM ordenSms WHERE idOrdenSms = " +
                                    std::to_string(id));
    return f.empty() ? "gone" : f[0][0].value_or("NULL") + "|" + f[0][1].value_or("NULL");
  }
  int orden(const std::string& texto) {
    status_.execWhileBusy("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                          "numIntentosRealizados) VALUES ('+34600111222', '" + texto + "', 1700000000, 0, 0, 0)");
    return std::stoi(status_.queryWhileBusy("SELECT max(idOrdenSms) FROM ordenSms")[0][0].value_or("0"));
  }
  std::map<std::string, std::string> registroPppd() {
    std::map<std::string, std::string> r;
    const std::string t = testsupport::readFile(root_.dir() + "/pppd.rec");
    size_t pos = 0;
    while (pos < t.size()) {
      const size_t fin = t.find('\n', pos);
      const std::string linea = t.substr(pos, fin - pos);
      const size_t blanco = linea.find(' ');
      if (blanco != std::string::npos) r[linea.substr(0, blanco)] = linea.substr(blanco + 1);
      if (fin == std::string::npos) break;
      pos = fin + 1;
    }
    return r;
  }

  testsupport::TempRoot root_;
  gsmmodem::SimModem modem_;
  testsupport::TestDb status_{testsupport::Schema::Status, root_.path("/db/status.db")};
  testsupport::TestDb config_{testsupport::Schema::Config, root_.path("/db/config.db")};
  const std::string log_ = root_.dir() + "/cellwarden.log";
  // Every program the test started ends with the test.
  testsupport::ProgramGuard programas_;
};

// Start-ups that end at once: nothing is touched before the range check,
// and a database that does not open stops the daemon with status 1.
TEST_F(CellwardenDaemon, StartUpsThatEnd) {
  const std::string pap = root_.path("/etc/ppp/pap-secrets_server");
  for (const char* valor : {"599", "86401"}) {
    const Salida s = ejecuta(args({"--statsMaxTimeDb", valor}));
    EXPECT_EQ(s.estado, 1) << valor;
    EXPECT_EQ(s.err, std::string("parameter range error: statsMaxTimeDb must be ") +
                         (valor[0] == '5' ? ">= 600\n" : "<= 86400\n"));
    EXPECT_NE(::access(pap.c_str(), F_OK), 0) << "nothing touched";
  }
  Salida s = ejecuta({"-v"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.out, std::string(CELLWARDEN_PATH) + " version 0.1\n");
  s = ejecuta({"--statusDB", status_.path()});
  EXPECT_EQ(s.estado, 0);
  EXPECT_EQ(s.out, std::string("usage: ") + CELLWARDEN_PATH + norva::textoUsoCellwarden());

  s = ejecuta({"--statusDB", root_.dir() + "/no/such/folder/status.db", "--configDB", config_.path()});
  EXPECT_EQ(s.estado, 1);
  EXPECT_NE(testsupport::readFile(log_).find("initDb: Error opening data base: " + root_.dir() +
                                             "/no/such/folder/status.db:"),
            std::string::npos)
      << testsupport::readFile(log_);
  EXPECT_NE(::access(pap.c_str(), F_OK), 0);
  EXPECT_TRUE(modem_.commands().empty());
}

// A whole life: reset at start (the pulse, then AT and the echo-off
// command), the PPP files written only where missing, the status rows, an
// SMS order sent, and a data call that turns the process into the PPP
// daemon on the modem's line.
TEST_F(CellwardenDaemon, ResetSmsAndCallHandedToPppd) {
  const std::string pap = root_.path("/etc/ppp/pap-secrets_server");
  const std::string opciones = root_.path("/etc/ppp/options.ttyS1");
  testsupport::writeFile(opciones, "mine\n");
  ::umask(0);
  const pid_t pid = lanza(args({"--resetModem"}));
  ::umask(022);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return std::stoi(status_.queryWhileBusy("SELECT count(*) FROM paramStatus")[0][0].value_or("0")) >= 6;
  }, 60)) << testsupport::readFile(log_);
  const std::vector<std::string> comandos = modem_.commands();
  ASSERT_GE(comandos.size(), 2u);
  EXPECT_EQ(comandos[0], "AT");
  EXPECT_EQ(comandos[1], "ATE=0");
  EXPECT_EQ(testsupport::readFile(pap), "\n# Secrets for authentication using PAP\nkqzv * kqzv *\n");
  struct stat st;
  ASSERT_EQ(::stat(pap.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::readFile(opciones), "mine\n");
  {
    const int mem = ::open(root_.path("/dev/mem").c_str(), O_RDONLY);
    uint32_t codr = 0, odr = 0, mder = 0;
    ASSERT_EQ(::pread(mem, &codr, 4, off_t(AT91_SYS + PIOB_OFFSET + PIO_CODR)), 4);
    ASSERT_EQ(::pread(mem, &odr, 4, off_t(AT91_SYS + PIOD_OFFSET + PIO_ODR)), 4);
    ASSERT_EQ(::pread(mem, &mder, 4, off_t(AT91_SYS + PIOD_OFFSET + PIO_MDER)), 4);
    ::close(mem);
    EXPECT_EQ(codr, 1u << 10) << "the reset pulse's low level";
    EXPECT_EQ(odr, 1u << 16) << "PIO D pin 16 an input";
    EXPECT_EQ(mder, 0u);
  }

  const int id = orden("ERROR. nivelsalida: (1) 5");
  ASSERT_TRUE(testsupport::waitUntil([&] { return estadoOrden(id).substr(0, 2) == "1|"; }, 60)) << estadoOrden(id);
  ASSERT_GE(modem_.messages().size(), 1u);
  EXPECT_TRUE(modem_.messages().back().confirmed);

  modem_.call();
  EXPECT_EQ(testsupport::waitProgramFor(pid, 60), 0) << testsupport::readFile(log_);
  EXPECT_TRUE(modem_.connected());
  std::map<std::string, std::string> r = registroPppd();
  EXPECT_EQ(r["argc"], "1");
  EXPECT_EQ(r["argv0"], "/usr/sbin/pppd");
  for (const char* fd : {"fd0", "fd1", "fd2"}) EXPECT_EQ(r[fd], modem_.slavePath()) << fd;
  // The PPP daemon holds the modem's line and the program's lock, so no new
  // copy starts while it runs.
  std::set<std::string> retenidos;
  for (const auto& [clave, valor] : r)
    if (clave.rfind("locked", 0) == 0) retenidos.insert(valor);
  char lock[PATH_MAX];
  ASSERT_NE(::realpath(sys::programLockPath("cellwarden").c_str(), lock), nullptr);
  EXPECT_EQ(retenidos, (std::set<std::string>{modem_.slavePath(), lock}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return modem_.dataReceived().find("PPP-UP") != std::string::npos; }, 10));
  EXPECT_NE(testsupport::readFile(log_).find("arrancaPPP: arrancando PPPd"), std::string::npos);
}

// A message sent whose outcome could not be written stays in memory; a
// call that turns the process into the PPP daemon writes it first, so the
// order is not sent again by the next run.
TEST_F(CellwardenDaemon, AnOutcomeKeptInMemoryIsWrittenBeforeThePppDaemonTakesOver) {
  status_.execWhileBusy("CREATE TRIGGER sin_escribir BEFORE UPDATE ON ordenSms BEGIN SELECT RAISE(ABORT, 'busy'); END");
  const int id = orden("kept");
  const pid_t pid = lanza(args());
  const std::string fallo = "Error updating SMS order status. idOrdenSMS: " + std::to_string(id) + "\n";
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(log_).find(fallo) != std::string::npos; }, 60))
      << testsupport::readFile(log_);
  // From now on the modem is not ready (roaming): no later pass writes it.
  modem_.setRegistration("0,5");
  status_.execWhileBusy("DROP TRIGGER sin_escribir");
  EXPECT_EQ(estadoOrden(id), "0|0");
  modem_.call();
  EXPECT_EQ(testsupport::waitProgramFor(pid, 60), 0) << testsupport::readFile(log_);
  EXPECT_EQ(registroPppd()["argv0"], "/usr/sbin/pppd");
  EXPECT_EQ(estadoOrden(id), "1|1");
  ASSERT_EQ(modem_.messages().size(), 1u);
  EXPECT_TRUE(modem_.messages()[0].confirmed);
}

// Killed with SIGKILL once the modem has taken the text but before its OK:
// the order is not marked sent; the restarted daemon sends it again and
// marks it sent with the modem's OK.
TEST_F(CellwardenDaemon, KilledMidSendAndRestarted) {
  gsmmodem::Faults f;
  f.silentAfterText = true;
  modem_.setFaults(f);
  const int id = orden("mid-send");
  pid_t pid = lanza(args());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !modem_.messages().empty(); }, 60)) << testsupport::readFile(log_);
  testsupport::killProgram(pid);
  EXPECT_EQ(estadoOrden(id), "0|0");
  EXPECT_FALSE(modem_.messages()[0].confirmed);

  modem_.setFaults({});
  pid = lanza(args());
  // Marked sent in the restarted daemon's first or a later attempt.
  ASSERT_TRUE(testsupport::waitUntil([&] { return estadoOrden(id).substr(0, 2) == "1|"; }, 60)) << estadoOrden(id);
  testsupport::killProgram(pid);
  const std::vector<gsmmodem::Message> m = modem_.messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.back().text, "mid-send");
  EXPECT_TRUE(m.back().confirmed);
}

// Killed between the modem's "> " prompt and the end of the text: the
// restarted daemon cancels the open entry first, so none of its commands
// becomes a message, and the order goes out whole.
TEST_F(CellwardenDaemon, KilledDuringTheMessageEntry) {
  const int id = orden("entry");
  pid_t pid = lanza(args());
  ASSERT_TRUE(testsupport::waitUntil([&] { return modem_.textEntry(); }, 60)) << testsupport::readFile(log_);
  testsupport::killProgram(pid);
  EXPECT_EQ(estadoOrden(id), "0|0");
  pid = lanza(args());
  ASSERT_TRUE(testsupport::waitUntil([&] { return estadoOrden(id).substr(0, 2) == "1|"; }, 60)) << estadoOrden(id);
  testsupport::killProgram(pid);
  for (const gsmmodem::Message& m : modem_.messages()) EXPECT_EQ(m.text, "entry");
  EXPECT_FALSE(modem_.messages().empty());
}

// A run that starts while the modem is still in a data call (the run that
// answered it gone without hanging up, here its PPP daemon) hears nothing
// back from its commands: its hard reset, the pulse that power-cycles the
// modem, ends the call, and the texts queued since go out.
TEST_F(CellwardenDaemon, AModemLeftInADataCallIsGotBackByTheReset) {
  modem_.watchResetPin(root_.path("/dev/mem"));
  pid_t pid = lanza(args());
  modem_.call();
  EXPECT_EQ(testsupport::waitProgramFor(pid, 60), 0) << testsupport::readFile(log_);
  ASSERT_TRUE(testsupport::waitUntil([&] { return modem_.dataReceived().find("PPP-UP") != std::string::npos; }, 10));
  ASSERT_TRUE(modem_.connected());
  EXPECT_EQ(modem_.resets(), 0);

  const int id = orden("after the call");
  pid = lanza(args());
  ASSERT_TRUE(testsupport::waitUntil([&] { return estadoOrden(id).substr(0, 2) == "1|"; }, 60))
      << estadoOrden(id) << "\n" << testsupport::readFile(log_);
  testsupport::killProgram(pid);
  EXPECT_FALSE(modem_.connected());
  EXPECT_GE(modem_.resets(), 1);
  ASSERT_EQ(modem_.messages().size(), 1u);
  EXPECT_EQ(modem_.messages()[0].text, "after the call");
  EXPECT_TRUE(modem_.messages()[0].confirmed);
  EXPECT_NE(testsupport::readFile(log_).find("Resetting.."), std::string::npos);
}

using testsupport::WrongDb;

// Each database path naming a wrong file: a missing file or one that is not
// a database stops the daemon with status 1 and its open-failure lines
// before the modem is touched, and nothing is made at the path; a database
// without the daemon's tables is named in one error line and the daemon
// goes on to the modem.
TEST_F(CellwardenDaemon, WrongDatabaseFiles) {
  struct Base {
    const char* opcion;
    const char* tablas;
  };
  const Base bases[] = {{"--statusDB", "ordenSms, paramStatus"}, {"--configDB", "configuracion"}};
  int n = 0;
  for (const Base& b : bases) {
    for (WrongDb tipo : testsupport::kWrongDbs) {
      SCOPED_TRACE(std::string(b.opcion) + ": " + testsupport::wrongDbName(tipo));
      const std::string mala = root_.dir() + "/mala" + std::to_string(++n) + ".db";
      testsupport::makeWrongDb(tipo, mala);
      std::vector<std::string> a = {"--statusDB", status_.path(), "--configDB", config_.path()};
      *(std::find(a.begin(), a.end(), b.opcion) + 1) = mala;
      testsupport::writeFile(log_, "");
      // What the case before (killed) had written to the line is all taken.
      ASSERT_TRUE(modem_.flush());
      const size_t antes = modem_.commands().size();
      const pid_t pid = lanza(a);
      if (tipo == WrongDb::NoTables) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return modem_.commands().size() > antes; }, 60))
            << testsupport::readFile(log_);
        EXPECT_TRUE(testsupport::programRunning(pid));
        testsupport::killProgram(pid);
        const std::string lineas = testsupport::readFile(log_);
        const std::string linea = "3 initDb: Missing table in database " + mala + ": " + b.tablas + "\n";
        EXPECT_NE(lineas.find(linea), std::string::npos) << lineas;
        EXPECT_EQ(lineas.find("Missing table", lineas.find(linea) + linea.size()), std::string::npos) << lineas;
      } else {
        EXPECT_EQ(testsupport::waitProgramFor(pid, 60), 1);
        const std::string lineas = testsupport::readFile(log_);
        EXPECT_NE(lineas.find("2 initDb: Error opening data base: " + mala + ":"), std::string::npos) << lineas;
        EXPECT_EQ(testsupport::readFile(root_.dir() + "/out.err")
                      .find(tipo == WrongDb::Missing ? "unable to open database file: " : "file is not a database: "),
                  0u)
            << testsupport::readFile(root_.dir() + "/out.err");
        ASSERT_TRUE(modem_.flush());
        EXPECT_EQ(modem_.commands().size(), antes);
      }
      EXPECT_TRUE(testsupport::wrongDbUntouched(tipo, mala));
    }
  }
}

TEST_F(CellwardenDaemon, OneCopyAtATime) {
  testsupport::expectOneCopyAtATime(root_, "cellwarden", [&](const testsupport::Copy& c) {
    return testsupport::startProgram(CELLWARDEN_PATH, args(), {"HEADEND_TIME_SCALE=20", "HEADEND_LOG_FILE=" + c.log},
                                     c.out, c.err);
  });
}

// The board's pins do not open after both databases did: status 1, its
// line, and the modem is not touched.
TEST_F(CellwardenDaemon, HardwareThatDoesNotOpenEndsWithStatus1) {
  ASSERT_EQ(::unlink(root_.path("/dev/mem").c_str()), 0);
  const Salida s = ejecuta(args());
  EXPECT_EQ(s.estado, 1) << s.err;
  EXPECT_NE(testsupport::readFile(log_).find("main: Error inicializando acceso al hardware\n"), std::string::npos)
      << testsupport::readFile(log_);
  EXPECT_TRUE(modem_.commands().empty());
}

// The modem's line is held alone: while another program holds it the
// daemon does not open it and stops as with a line that does not open.
TEST_F(CellwardenDaemon, AModemLineHeldElsewhereIsNotShared) {
  const int otro = ::open(modem_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(otro, 0);
  ASSERT_EQ(::flock(otro, LOCK_EX | LOCK_NB), 0);
  const Salida s = ejecuta(args());
  EXPECT_EQ(s.estado, 1);
  const std::string lineas = testsupport::readFile(log_);
  EXPECT_NE(lineas.find("openPuerto: Error opening port: /dev/modemgsm: Device or resource busy\n"),
            std::string::npos)
      << lineas;
  EXPECT_NE(lineas.find("main: Error initializing access to modem\n"), std::string::npos) << lineas;
  EXPECT_TRUE(modem_.commands().empty());
  ::close(otro);
}

}  // namespace
