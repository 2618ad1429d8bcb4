// The tests' statement hook: a chosen statement fails in a chosen way and the
// rest run; a kill refuses everything after it; an I/O error inside a
// transaction takes the transaction back, a lock leaves it open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <string>

#include "db/sqlite2.h"
#include "db/sqlite2_native.h"
#include "dbfixture/statement_faults.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using testsupport::Fault;
using testsupport::StatementFaults;

struct Outcome {
  int rc;
  std::string message;
};

Outcome exec(sqlite* db, const std::string& sql) {
  char* m = nullptr;
  const int rc = sqlite_exec(db, sql.c_str(), nullptr, nullptr, &m);
  Outcome r{rc, m != nullptr ? m : ""};
  sqlite_freemem(m);
  return r;
}

Outcome select(sqlite* db, const std::string& sql) {
  char** t = nullptr;
  char* m = nullptr;
  int filas = 0, columnas = 0;
  const int rc = sqlite_get_table(db, sql.c_str(), &t, &filas, &columnas, &m);
  Outcome r{rc, m != nullptr ? m : ""};
  sqlite_free_table(t);
  sqlite_freemem(m);
  return r;
}

class StatementFaultsTest : public ::testing::Test {
 protected:
  testsupport::TempRoot root;
  testsupport::TestDb db{testsupport::Schema::Status, root.path("/db/status.db")};
  long long rows() { return std::stoll(*db.query("SELECT count(*) FROM siglevel")[0][0]); }
};

// Each way of failing, at the statement chosen and no other: its code, its
// text, errno, and whether a read beside it still runs.
TEST_F(StatementFaultsTest, EachWayFailsOnlyTheStatementsItTouches) {
  const std::string write = "INSERT INTO siglevel (dirTralun, freq, time) VALUES (1, 60, 5)";
  const std::string read = "SELECT * FROM siglevel";
  struct Case {
    Fault fault;
    const char* statement;
    int rc;
    const char* message;
    int err;
  } cases[] = {
      {Fault::WriteRefused, "w", SQLITE_BUSY, "database is locked", EBUSY},
      {Fault::WriteRefused, "r", SQLITE_OK, "", 0},
      {Fault::TableAway, "w", SQLITE_ERROR, "no such table: siglevel", EINVAL},
      {Fault::TableAway, "r", SQLITE_ERROR, "no such table: siglevel", EINVAL},
      {Fault::Held, "r", SQLITE_BUSY, "database is locked", EBUSY},
      {Fault::IoError, "w", SQLITE_IOERR, "disk I/O error", EIO},
      {Fault::CommitFails, "w", SQLITE_OK, "", 0},
  };
  sqlite* h = db.handle();
  StatementFaults faults;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testsupport::faultName(c.fault)) + " on " + c.statement);
    const bool isWrite = std::string(c.statement) == "w";
    const long long before = rows();
    faults.failAt(1, c.fault);
    EXPECT_EQ(select(h, "SELECT 1").rc, SQLITE_OK);  // index 0 runs
    const Outcome r = isWrite ? exec(h, write) : select(h, read);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.message, c.message);
    if (c.rc != SQLITE_OK) {
      EXPECT_EQ(sqlite2_failureErrno(), c.err);
    }
    EXPECT_EQ(rows(), before + (isWrite && c.rc == SQLITE_OK ? 1 : 0));
    EXPECT_EQ(exec(h, write).rc, SQLITE_OK);  // once only
    EXPECT_EQ(faults.seen().size(), 3u);
  }
}

// An I/O error inside a transaction takes it back, as SQLite does; a lock at
// COMMIT leaves it open for the caller to finish or roll back.
TEST_F(StatementFaultsTest, AFailedCommitLeavesTheTransactionAsSqliteWould) {
  sqlite* h = db.handle();
  StatementFaults faults;
  for (Fault f : {Fault::IoError, Fault::CommitFails}) {
    SCOPED_TRACE(testsupport::faultName(f));
    const long long before = rows();
    faults.failAt(2, f);
    ASSERT_EQ(exec(h, "BEGIN IMMEDIATE TRANSACTION").rc, SQLITE_OK);
    ASSERT_EQ(exec(h, "INSERT INTO siglevel (dirTralun, freq, time) VALUES (2, 61, 6)").rc, SQLITE_OK);
    EXPECT_NE(exec(h, "COMMIT TRANSACTION").rc, SQLITE_OK);
    EXPECT_EQ(sqlite2_inTransaction(h), f == Fault::CommitFails);
    if (sqlite2_inTransaction(h)) {
      EXPECT_EQ(exec(h, "ROLLBACK TRANSACTION").rc, SQLITE_OK);
    }
    EXPECT_EQ(rows(), before);
  }
  // A hold refuses the writes of a transaction, never its rollback: SQLite
  // gives up its own locks whatever another connection holds.
  for (Fault f : {Fault::Held, Fault::WriteRefused, Fault::CommitFails, Fault::TableAway}) {
    SCOPED_TRACE(std::string("rollback under ") + testsupport::faultName(f));
    ASSERT_EQ(exec(h, "BEGIN IMMEDIATE TRANSACTION").rc, SQLITE_OK);
    faults.rule([f](size_t, const testsupport::SeenStatement& s) { return testsupport::resultUnder(f, s); });
    EXPECT_EQ(exec(h, "ROLLBACK TRANSACTION").rc, SQLITE_OK);
    faults.clear();
    EXPECT_FALSE(sqlite2_inTransaction(h));
  }
}

// From the kill on nothing reaches the file, opens included; the list of
// what ran names each file and statement, opens with no text.
TEST_F(StatementFaultsTest, AKillRefusesEveryLaterCallAndTheRecordNamesThem) {
  StatementFaults faults;
  faults.record();
  sqlite* h = db.handle();
  EXPECT_EQ(exec(h, "INSERT INTO siglevel (dirTralun, freq, time) VALUES (3, 62, 7)").rc, SQLITE_OK);
  ASSERT_EQ(faults.seen().size(), 2u);
  EXPECT_EQ(faults.seen()[0].sql, "");
  EXPECT_EQ(faults.seen()[0].file, db.path());
  EXPECT_EQ(testsupport::tableOf(faults.seen()[1].sql), "siglevel");
  EXPECT_TRUE(testsupport::writes(faults.seen()[1].sql));

  faults.killAt(1);
  const long long before = rows();
  EXPECT_EQ(exec(h, "SELECT 1").rc, SQLITE_OK);
  EXPECT_EQ(exec(h, "INSERT INTO siglevel (dirTralun, freq, time) VALUES (4, 63, 8)").rc, SQLITE_IOERR);
  char* m = nullptr;
  EXPECT_EQ(sqlite_open(db.path().c_str(), 0, &m), nullptr);
  sqlite_freemem(m);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(faults.failed(), 2u);
  faults.clear();
  EXPECT_EQ(exec(h, "INSERT INTO siglevel (dirTralun, freq, time) VALUES (4, 63, 8)").rc, SQLITE_OK);
}

}  // namespace
