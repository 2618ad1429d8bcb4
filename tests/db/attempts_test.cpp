// A database held locked by another connection: three attempts with pauses of
// 1, 2 and 3 s and the error lines of both styles; success once the lock goes
// within the attempts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <syslog.h>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/intentos.h"
#include "db/sqlite2_native.h"
#include "dbfixture/statement_faults.h"
#include "db/tConfiguracion.h"
#include "db/tModulo.h"
#include "db/tParamStatus.h"
#include "db/tServiciosSalida.h"
#include "db/tVariableModuloModif.h"
#include "db_test_util.h"
#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "sys/clock.h"
#include "temp_root.h"

namespace {

using namespace norvadb;
using testsupport::DbRow;
using testsupport::Schema;
using testsupport::TestDb;

// Records the pauses (in seconds) and runs `onSleep(n)` at the n-th one.
class Pauses {
 public:
  // The constructor replaces the clock hooks. Each sleep is recorded in whole seconds and must be
  // an exact number of seconds.
  explicit Pauses(std::function<void(size_t)> onSleep = nullptr) : onSleep_(std::move(onSleep)) {
    sys::ClockHooks hooks;
    // The hook captures this, so the object must stay where it was built until its destructor
    // clears the hooks.
    hooks.sleep = [this](uint64_t micros) {
      seconds.push_back(micros / 1000000u);
      EXPECT_EQ(micros % 1000000u, 0u);
      // The count is taken after the push, so the first pause calls onSleep with 1.
      if (onSleep_) onSleep_(seconds.size());
    };
    sys::setClockHooks(hooks);
  }
  // Clearing removes every hook, so two of these objects cannot be nested.
  ~Pauses() { sys::clearClockHooks(); }
  std::vector<uint64_t> seconds;

 private:
  std::function<void(size_t)> onSleep_;
};

class Attempts : public testing::Test {
 protected:
  void TearDown() override { setErrorStyle(ErrorStyle::Stderr); }

  testsupport::TempRoot root;
  TestDb tralun{Schema::Tralun, root.path("/db/tralun.db"),
                "INSERT INTO modulo (idModulo, idTralun, status) VALUES (5, 5, 1);"
                "INSERT INTO ServiciosSalida (idServicio, SID) VALUES (1, 100);"};
  TestDb status{Schema::Status, root.path("/db/status.db"), "INSERT INTO paramStatus VALUES (1, 100, 'gsm_ber', '0');"};
  // The delete operations take these values by pointer, so they are fixture members that outlive
  // the lambdas.
  tSqlite2int five{5};
  tSqlite2parent kab{"KAB_13"};
  tSqlite2int zero{0};

  // One operation and what each of its failed attempts writes.
  struct Case {
    // With an empty operation the line is bare: it has no prefix or tag, and no SQLite message
    // follows it. When numbered is false, every attempt writes the same text.
    const char* name;
    std::function<bool()> run;
    TestDb* db;
    std::string operation;  // "" for a bare line
    std::string line;       // first line after "<operation>: ", without the attempt number
    bool numbered;
  };

  // Each lambda captures this, so it must only run while the fixture lives. The order matters too:
  // later cases act on rows that earlier ones left.
  std::vector<Case> cases() {
    return {
        {"doSelect", [this] {
           dbtest::Rows<tModulo> rows(tModulo::doSelect(tralun.handle(), " WHERE idTralun LIKE %Q ", "5"));
           return rows.size() == 1;
         },
         &tralun, "doSelect", "Error reading data table modulo . Attempt: ", true},
        {"insert", [this] {
           tModulo m;
           m.idTralun = new tSqlite2int(9);
           bool ok = m.insert(tralun.handle());
           // idModulo is filled only by a successful insert.
           EXPECT_EQ(m.idModulo == nullptr, !ok);
           return ok;
         },
         &tralun, "insert", "Error (5) inserting register in table modulo . Attempt: ", true},
        {"update", [this] {
           tModulo m;
           m.idModulo = new tSqlite2int(5);
           m.setLedEncendido(tSqlite2int(1));
           bool ok = m.update(tralun.handle());
           // The modified flag clears only on success, so a failed update keeps what it has to
           // send again.
           EXPECT_EQ(m.ledEncendidoModificado, !ok);
           return ok;
         },
         &tralun, "update", "Error updating register data in table modulo . Attempt: ", true},
        {"deleteIdtralun", [this] { return tModulo::deleteIdtralun(tralun.handle(), &five); }, &tralun,
         "deleteIdtralun", "Error (5) deleting register in table modulo . Attempt: ", true},
        {"deleteDirtralun_idtipovariablemodulo_leidocontroltralun",
         [this] {
           return tVariableModuloModif::deleteDirtralun_idtipovariablemodulo_leidocontroltralun(tralun.handle(), &five,
                                                                                                  &kab, &zero);
         },
         &tralun, "deleteDirtralun_idtipovariablemodulo_leidocontroltralun",
         "Error (5) deleting register in table variableModuloModif . Attempt: ", true},
        {"deleteAll", [this] { return tServiciosSalida::deleteAll(tralun.handle()); }, &tralun, "deleteAll",
         "Error deleting table ServiciosSalida", false},
        {"update by key", [this] {
           tParamStatus p;
           p.time = new tSqlite2int(200);
           p.nombre = new tSqlite2parent("gsm_ber");
           p.valor = new tSqlite2parent("3");
           return p.update(status.handle(), "nombre", "gsm_ber");
         },
         &status, "", "Error updating register data in table paramStatus . Attempt: ", true},
    };
  }

  // For example, doSelect at attempt 0, tagged, gives "[ERROR_DB]doSelect: Error reading data
  // table modulo . Attempt: 0". Attempts are numbered from 0.
  static std::string firstLine(const Case& c, int attempt, bool tagged) {
    std::string text = c.line + (c.numbered ? std::to_string(attempt) : "");
    if (c.operation.empty()) return text;
    return (tagged ? "[ERROR_DB]" : "") + c.operation + ": " + text;
  }
};

// A pause follows each of the three failed attempts, including the last, and every attempt sends
// the same SQL again.
TEST_F(Attempts, ALockedDatabaseGivesThreeAttemptsAndTheErrorStreamLines) {
  setErrorStyle(ErrorStyle::Stderr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The handle is obtained first, so the connection exists before the recorded statements are
    // cleared and the lock is taken.
    c.db->handle();
    c.db->clearStatements();
    c.db->lock();
    testsupport::FakeClock clock;
    bool ok = true;
    // stderrLines returns the lines written to the error stream while the lambda runs.
    std::vector<std::string> lines = dbtest::stderrLines([&] { ok = c.run(); });
    c.db->unlock();

    EXPECT_FALSE(ok);
    EXPECT_EQ(clock.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
    ASSERT_EQ(c.db->statements().size(), 3u);
    EXPECT_EQ(c.db->statements()[1], c.db->statements()[0]);
    EXPECT_EQ(c.db->statements()[2], c.db->statements()[0]);

    // Per attempt: the first line, the SQLite message (not for a bare
    // line), then perror's line.
    size_t perAttempt = c.operation.empty() ? 2 : 3;
    // That is nine lines with an operation, or six for the bare line.
    ASSERT_EQ(lines.size(), 3 * perAttempt);
    for (int n = 0; n < 3; ++n) {
      size_t at = size_t(n) * perAttempt;
      EXPECT_EQ(lines[at], firstLine(c, n, true));
      if (!c.operation.empty()) {
        EXPECT_EQ(lines[at + 1], "[ERROR_DB]" + c.operation + ": database is locked");
      }
      // perror names the lock, not what errno held before.
      EXPECT_EQ(lines[at + perAttempt - 1], std::string("database is locked: ") + std::strerror(EBUSY));
    }
  }
  // Nothing was written by the failed operations.
  EXPECT_EQ(tralun.query("SELECT idModulo, ledEncendido FROM modulo"), (std::vector<DbRow>{{"5", std::nullopt}}));
  EXPECT_EQ(tralun.query("SELECT count(*) FROM ServiciosSalida"), (std::vector<DbRow>{{"1"}}));
}

// Under this style, the first line and the SQLite message go to syslog at LOG_ERR without the tag.
// Only perror still writes to the error stream, once per attempt.
TEST_F(Attempts, SyslogStyleSendsTheSameTextsWithoutTheTag) {
  setErrorStyle(ErrorStyle::Syslog);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    c.db->handle();
    c.db->lock();
    testsupport::FakeClock clock;
    testsupport::LogCapture log;
    std::vector<std::string> lines = dbtest::stderrLines([&] { EXPECT_FALSE(c.run()); });
    c.db->unlock();

    EXPECT_EQ(clock.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
    std::vector<std::pair<int, std::string>> expected;
    for (int n = 0; n < 3; ++n) {
      expected.emplace_back(LOG_ERR, firstLine(c, n, false));
      if (!c.operation.empty()) expected.emplace_back(LOG_ERR, c.operation + ": database is locked");
    }
    EXPECT_EQ(log.lines(), expected);
    // Only perror's lines reach the error stream.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(line, std::string("database is locked: ") + std::strerror(EBUSY));
  }
}

TEST_F(Attempts, TheOperationSucceedsWhenTheLockGoesWithinTheAttempts) {
  setErrorStyle(ErrorStyle::Stderr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    c.db->handle();
    c.db->clearStatements();
    c.db->lock();
    // The lock goes during the second pause, so attempts 0 and 1 fail and attempt 2 succeeds. That
    // gives two pauses, three statements and two attempts' lines.
    Pauses pauses([&](size_t n) {
      if (n == 2) c.db->unlock();
    });
    bool ok = false;
    std::vector<std::string> lines = dbtest::stderrLines([&] { ok = c.run(); });

    EXPECT_TRUE(ok);
    EXPECT_EQ(pauses.seconds, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(c.db->statements().size(), 3u);
    size_t perAttempt = c.operation.empty() ? 2 : 3;
    ASSERT_EQ(lines.size(), 2 * perAttempt);
    EXPECT_EQ(lines[0], firstLine(c, 0, true));
    EXPECT_EQ(lines[perAttempt], firstLine(c, 1, true));
  }
  // This is the result of the cases in order. The insert created module 6 with idTralun 9, the
  // update touched module 5, and deleteIdtralun with 5 then removed module 5.
  EXPECT_EQ(tralun.query("SELECT idModulo, idTralun, ledEncendido FROM modulo ORDER BY idModulo"),
            (std::vector<DbRow>{{"6", "9", std::nullopt}}));
  EXPECT_EQ(tralun.query("SELECT count(*) FROM ServiciosSalida"), (std::vector<DbRow>{{"0"}}));
  // The update by key set time 200 and valor 3 on the gsm_ber row.
  EXPECT_EQ(status.query("SELECT * FROM paramStatus"), (std::vector<DbRow>{{"1", "200", "gsm_ber", "3"}}));
}

// The flags are set with led first, but the SQL lists intentosEnvioFallidosTralun first, so the
// column order does not follow the order of the calls. The failed update's three statements plus
// the later one make four.
TEST_F(Attempts, AFailedUpdateKeepsItsFlagsAndALaterUpdateSendsTheSameColumns) {
  dbtest::Rows<tModulo> rows(tModulo::doSelect(tralun.handle(), nullptr));
  ASSERT_EQ(rows.size(), 1u);
  tModulo& m = rows[0];
  m.setLedEncendido(tSqlite2int(1));
  m.setIntentosEnvioFallidosTralun(tSqlite2int(4));
  tralun.clearStatements();
  tralun.lock();
  {
    testsupport::FakeClock clock;
    dbtest::stderrLines([&] { EXPECT_FALSE(m.update(tralun.handle())); });
  }
  tralun.unlock();
  EXPECT_TRUE(m.ledEncendidoModificado);
  EXPECT_TRUE(m.intentosEnvioFallidosTralunModificado);
  ASSERT_TRUE(m.update(tralun.handle()));
  ASSERT_EQ(tralun.statements().size(), 4u);
  EXPECT_EQ(tralun.statements()[3],
            "UPDATE modulo SET  intentosEnvioFallidosTralun = '4' , ledEncendido = '1'  WHERE idModulo = '5'");
  EXPECT_EQ(tralun.statements()[0], tralun.statements()[3]);
  // Only the successful update clears the flag.
  EXPECT_FALSE(m.ledEncendidoModificado);
}

// A missing table is a real error: three attempts of three lines make nine lines and the pauses 1,
// 2 and 3. A query that matches no rows writes nothing and adds no pause.
TEST_F(Attempts, AnEmptyTableIsNoError) {
  testsupport::FakeClock clock;
  std::vector<std::string> lines = dbtest::stderrLines([&] {
    dbtest::Rows<tConfiguracion> none(tConfiguracion::doSelect(tralun.handle(), nullptr));
    EXPECT_EQ(none.size(), 0u);
  });
  // configuracion is not a table of the module database: a real error.
  EXPECT_EQ(lines.size(), 9u);
  lines = dbtest::stderrLines([&] {
    dbtest::Rows<tServiciosSalida> none(tServiciosSalida::doSelect(tralun.handle(), " WHERE SID = %Q", "7"));
    EXPECT_EQ(none.size(), 0u);
  });
  EXPECT_TRUE(lines.empty());
  // The clock spans both calls, so these pauses all come from the first call.
  EXPECT_EQ(clock.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
}

// A statement of a transaction that fails so that SQLite takes the whole
// transaction back (an I/O error, a full disk) is not tried again: on its own,
// outside the transaction, it would commit alone what the caller writes again
// with the rest. A write and a read of the transaction, each way.
TEST_F(Attempts, AStatementWhoseTransactionWasTakenBackIsNotTriedAgainAlone) {
  // The report gives the operation's name and builds each attempt's line from the attempt number
  // and the SQLite code.
  const tInformeFallo informe{"prueba", [](int intento, int codigo) {
                                return "Error (" + std::to_string(codigo) + ") . Attempt: " + std::to_string(intento);
                              }};
  for (const bool lectura : {false, true}) {
    SCOPED_TRACE(lectura ? "a read fails" : "a write fails");
    sqlite* h = tralun.handle();
    Pauses pauses;
    testsupport::StatementFaults faults;
    size_t intentos = 0;
    // The rule fails only the first run of the target statement with an I/O error. A second run
    // would succeed, so a count of one proves no retry happened.
    faults.rule([&](size_t, const testsupport::SeenStatement& s) {
      const bool objetivo = lectura ? s.sql.rfind("SELECT", 0) == 0 : s.sql.find("idTralun) VALUES (21)") != std::string::npos;
      if (!objetivo || ++intentos > 1) return tFalloSentencia{};
      return testsupport::resultUnder(testsupport::Fault::IoError, s);
    });
    const bool hecho = transaccionConIntentos(h, [&] {
      if (!ejecutaConIntentos(h, "INSERT INTO modulo (idTralun) VALUES (21)", informe)) return false;
      tTablaResultado r;
      if (!consultaConIntentos(h, "SELECT count(*) FROM modulo", r, informe)) return false;
      return ejecutaConIntentos(h, "INSERT INTO modulo (idTralun) VALUES (22)", informe);
    });
    // Faults are cleared before the checking queries so that they run unharmed.
    faults.clear();
    EXPECT_FALSE(hecho);
    EXPECT_EQ(intentos, 1u);
    EXPECT_FALSE(sqlite2_inTransaction(h));
    // Neither row remains. The insert of 21 ran before the failure, even in the read case, and was
    // taken back with the transaction.
    EXPECT_EQ(tralun.query("SELECT count(*) FROM modulo WHERE idTralun IN (21, 22)")[0][0], std::optional<std::string>("0"));
    // No pause means the failure was not retried at all.
    EXPECT_TRUE(pauses.seconds.empty());
  }
}

}  // namespace
