// The SQLite 2 calls over SQLite 3: open refuses what is not a database,
// no busy wait, quoting, result tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/sqlite2.h"
#include "db/sqlite2_native.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

// Copies an error message (a null one reads as empty) and frees it with sqlite_freemem, so every
// check that reads a message also releases it.
std::string takeMessage(char* message) {
  std::string text = message != nullptr ? message : "";
  sqlite_freemem(message);
  return text;
}

// Formats with one string argument through sqlite_mprintf and returns a std::string, freeing the
// formatted text.
std::string format(const char* fmt, const char* value) {
  char* text = sqlite_mprintf(fmt, value);
  std::string result = text;
  sqlite_freemem(text);
  return result;
}

TEST(Sqlite2Open, RefusesAFileThatIsNotADatabaseAtOpen) {
  testsupport::TempRoot root;
  std::string path = root.path("/db/notes.db");
  testsupport::writeFile(path, "this is a text file, long enough to hold a page header.........\n");
  char* message = nullptr;
  sqlite* db = sqlite_open(path.c_str(), 0, &message);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(takeMessage(message), "file is not a database");
  // Closing a null handle is accepted, as Sqlite2Handle also checks.
  sqlite_close(db);
}

TEST(Sqlite2Open, RefusesAPathThatCannotBeCreated) {
  testsupport::TempRoot root;
  // Parent folders that do not exist, so the file cannot be created.
  std::string path = root.dir() + "/missing/folder/x.db";
  char* message = nullptr;
  EXPECT_EQ(sqlite_open(path.c_str(), 0, &message), nullptr);
  EXPECT_FALSE(takeMessage(message).empty());
  // A null path is refused with a message too.
  EXPECT_EQ(sqlite_open(nullptr, 0, &message), nullptr);
  EXPECT_FALSE(takeMessage(message).empty());
}

// A mistyped path must not become an empty database: a missing file is
// refused and left missing; an empty file is an empty database.
TEST(Sqlite2Open, RefusesAMissingFileAndRunsStatementsOnAnEmptyOne) {
  testsupport::TempRoot root;
  std::string path = root.path("/db/new.db");
  char* message = nullptr;
  EXPECT_EQ(sqlite_open(path.c_str(), 0, &message), nullptr);
  EXPECT_EQ(takeMessage(message), "unable to open database file");
  // The refused path is left missing on disk, not created.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  // An empty file, by contrast, opens as an empty database.
  testsupport::writeFile(path, "");
  sqlite* db = sqlite_open(path.c_str(), 0, &message);
  ASSERT_NE(db, nullptr) << takeMessage(message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(sqlite_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, n INTEGER)", nullptr, nullptr, &message),
            SQLITE_OK);
  // n receives the text '7' and reads back below as "7".
  EXPECT_EQ(sqlite_exec(db, "INSERT INTO t (a, n) VALUES ('x', '7')", nullptr, nullptr, nullptr), SQLITE_OK);
  // The first row without an explicit id gets rowid 1; an explicit id is reported as given.
  EXPECT_EQ(sqlite_last_insert_rowid(db), 1);
  EXPECT_EQ(sqlite_exec(db, "INSERT INTO t (id, a) VALUES (41, NULL)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite_last_insert_rowid(db), 41);

  char** table = nullptr;
  int rows = -1, columns = -1;
  ASSERT_EQ(sqlite_get_table(db, "SELECT * FROM t ORDER BY id", &table, &rows, &columns, &message), SQLITE_OK);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 3);
  // The flat table holds the column names first, then each row in turn. Entry (r + 1) * columns +
  // c is column c of row r, so row 0 spans entries 3 to 5 and row 1 spans 6 to 8.
  EXPECT_STREQ(table[0], "id");
  EXPECT_STREQ(table[2], "n");
  EXPECT_STREQ(table[3], "1");
  EXPECT_STREQ(table[4], "x");
  EXPECT_STREQ(table[5], "7");
  EXPECT_STREQ(table[6], "41");
  // NULL values come back as null pointers.
  EXPECT_EQ(table[7], nullptr);
  EXPECT_EQ(table[8], nullptr);
  sqlite_free_table(table);

  ASSERT_EQ(sqlite_get_table(db, "SELECT * FROM t WHERE id = 99", &table, &rows, &columns, nullptr), SQLITE_OK);
  // A select without rows reports no columns either, so the table holds no names.
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 0);
  sqlite_free_table(table);

  EXPECT_EQ(sqlite_exec(db, "SELECT * FROM nothere", nullptr, nullptr, &message), SQLITE_ERROR);
  EXPECT_EQ(takeMessage(message), "no such table: nothere");
  sqlite_close(db);
}

TEST(Sqlite2Open, ALockedDatabaseOpensAndItsStatementsFailAtOnceAsBusy) {
  testsupport::TempRoot root;
  testsupport::TestDb file(testsupport::Schema::Config, root.path("/db/config.db"));
  // The lock is taken before opening; open still succeeds, and the failure appears only when a
  // statement runs.
  file.lock();
  char* message = nullptr;
  sqlite* db = sqlite_open(file.path().c_str(), 0, &message);
  ASSERT_NE(db, nullptr) << takeMessage(message);

  // Both statements together must fail within 500 ms, so neither one waits for the lock to clear.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sqlite_exec(db, "SELECT * FROM configuracion", nullptr, nullptr, &message), SQLITE_BUSY);
  EXPECT_EQ(takeMessage(message), "database is locked");
  char** table = nullptr;
  int rows = 0, columns = 0;
  EXPECT_EQ(sqlite_get_table(db, "SELECT * FROM configuracion", &table, &rows, &columns, &message), SQLITE_BUSY);
  EXPECT_EQ(takeMessage(message), "database is locked");
  sqlite_free_table(table);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  file.unlock();
  // Once the lock is gone, the same handle runs statements again.
  EXPECT_EQ(sqlite_exec(db, "SELECT * FROM configuracion", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite_close(db);
}

// The line perror writes for a failure's message names that failure's
// cause, however errno was changed between the failure and the line (a log
// line, a lock probe of SQLite's own).
TEST(Sqlite2Errno, EachFailureSetsErrnoToItsOwnCause) {
  testsupport::TempRoot root;
  // The failures below come from this file that is not a database and from a database that is
  // opened and then locked.
  testsupport::writeFile(root.path("/db/notes.db"), "this is a text file, long enough to hold a page header.........\n");
  testsupport::TestDb locked(testsupport::Schema::Config, root.path("/db/config.db"));
  char* message = nullptr;
  sqlite* db = sqlite_open(locked.path().c_str(), 0, &message);
  ASSERT_NE(db, nullptr) << takeMessage(message);
  // Locked after the open, so open succeeds and only the statements meet the lock.
  locked.lock();

  struct Case {
    const char* name;
    std::function<void()> fail;  // leaves the message in `message`
    std::string text;
    // The errno expected right after the failure, whose strerror text perrorSqlite must print.
    int cause;
  } cases[] = {
      {"not a database", [&] { sqlite_open(root.path("/db/notes.db").c_str(), 0, &message); },
       "file is not a database", EINVAL},
      {"missing file", [&] { sqlite_open(root.path("/db/none.db").c_str(), 0, &message); },
       "unable to open database file", ENOENT},
      {"locked statement", [&] { sqlite_exec(db, "DELETE FROM configuracion", nullptr, nullptr, &message); },
       "database is locked", EBUSY},
      {"locked select", [&] {
         char** table = nullptr;
         int rows = 0, columns = 0;
         sqlite_get_table(db, "SELECT * FROM configuracion", &table, &rows, &columns, &message);
       },
       "database is locked", EBUSY},
      {"missing table", [&] { sqlite_exec(db, "SELECT * FROM nada", nullptr, nullptr, &message); },
       "no such table: nada", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that none of the causes uses, so a failure that leaves errno alone cannot pass.
    errno = EAGAIN;
    c.fail();
    EXPECT_EQ(errno, c.cause);
    errno = ENOENT == c.cause ? EAGAIN : ENOENT;  // an unrelated call in between
    testing::internal::CaptureStderr();
    // errno now holds something else, so perrorSqlite must take the cause that was recorded for
    // this message.
    norvadb::perrorSqlite(message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text + ": " + std::strerror(c.cause) + "\n");
    EXPECT_EQ(takeMessage(message), c.text);
    // takeMessage freed it; it is cleared so the next case starts without one.
    message = nullptr;
  }
  locked.unlock();
  sqlite_close(db);
}

TEST(Sqlite2Format, QuotesWithQAndq) {
  // %Q writes NULL for a null argument and otherwise wraps the text in quotes, doubling each
  // apostrophe. %q doubles apostrophes but adds no quotes, so it can insert names and clauses. A
  // '%' inside the argument is copied as is.
  EXPECT_EQ(format("v = %Q", nullptr), "v = NULL");
  EXPECT_EQ(format("v = %Q", ""), "v = ''");
  EXPECT_EQ(format("v = %Q", "it's 50%"), "v = 'it''s 50%'");
  EXPECT_EQ(format("ORDER BY %q", "a, b DESC"), "ORDER BY a, b DESC");
  EXPECT_EQ(format("%q", "o'k"), "o''k");
}

TEST(Sqlite2Handle, CallsOnAMissingHandleFailWithoutCrashing) {
  char* message = nullptr;
  // A null handle gives SQLITE_MISUSE with a message.
  EXPECT_EQ(sqlite_exec(nullptr, "SELECT 1", nullptr, nullptr, &message), SQLITE_MISUSE);
  EXPECT_FALSE(takeMessage(message).empty());
  // Set to a non-null value first, to show that the call clears it.
  char** table = reinterpret_cast<char**>(1);
  int rows = 1, columns = 1;
  EXPECT_EQ(sqlite_get_table(nullptr, "SELECT 1", &table, &rows, &columns, nullptr), SQLITE_MISUSE);
  EXPECT_EQ(table, nullptr);
  sqlite_close(nullptr);
}

// Result tables of sqlite_get_table, as "column,column" lines: the names,
// then one line per row ("-" for NULL). The code is checked.
std::vector<std::string> rowsOf(sqlite* db, const char* sql) {
  char** table = nullptr;
  int rows = -1, columns = -1;
  char* message = nullptr;
  const int code = sqlite_get_table(db, sql, &table, &rows, &columns, &message);
  EXPECT_EQ(code, SQLITE_OK) << sql << ": " << takeMessage(message);
  std::vector<std::string> lines;
  // On failure, no lines are returned; the message was already reported with the failed check.
  if (code != SQLITE_OK) return lines;
  if (rows == 0) {
    EXPECT_EQ(columns, 0) << "a result without rows has no names";
  }
  // Row 0 is the line of names, so rows + 1 lines come out: 2 rows of 2 columns give 3 lines from
  // 6 entries. With no columns, the loop does not run and the result is empty.
  for (int r = 0; r <= rows && columns > 0; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const char* v = table[r * columns + c];
      // Entry r * columns + c; a NULL shows as "-".
      line += (c > 0 ? "," : "") + std::string(v != nullptr ? v : "-");
    }
    lines.push_back(line);
  }
  sqlite_free_table(table);
  return lines;
}

using Lines = std::vector<std::string>;

// Two connections to one new database file.
class Sqlite2Table : public ::testing::Test {
 protected:
  // The empty file is needed because open refuses a missing one.
  void SetUp() override {
    testsupport::writeFile(path_, "");
    // a_ runs the selects under test; b_ makes the changes that another program would make.
    a_ = sqlite_open(path_.c_str(), 0, nullptr);
    b_ = sqlite_open(path_.c_str(), 0, nullptr);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    exec(a_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  void TearDown() override {
    sqlite_close(a_);
    sqlite_close(b_);
  }
  static void exec(sqlite* db, const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": "
                                                                                      << takeMessage(message);
  }

  testsupport::TempRoot root_;
  // Built from root_, which is declared above it and is therefore constructed first.
  const std::string path_ = root_.path("/db/t.db");
  sqlite* a_ = nullptr;
  sqlite* b_ = nullptr;
};

// The same select, run again and again on one connection (the programs'
// polling), sees every change: another connection's commit, its own
// connection's writes, a column added, the table dropped and made again.
TEST_F(Sqlite2Table, ARepeatedSelectSeesEveryChange) {
  const char* q = "SELECT * FROM t";
  exec(a_, "INSERT INTO t VALUES (1, 'x')");
  struct Step {
    const char* what;
    sqlite* on;
    const char* sql;
    // The lines rowsOf gives after the step; an empty list means no rows and therefore no names.
    Lines expected;
  } steps[] = {
      {"first run", nullptr, "", {"id,v", "1,x"}},
      {"another connection's update", b_, "UPDATE t SET v = 'y'", {"id,v", "1,y"}},
      {"its own insert", a_, "INSERT INTO t VALUES (2, NULL)", {"id,v", "1,y", "2,-"}},
      {"a column added", b_, "ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'd'", {"id,v,w", "1,y,d", "2,-,d"}},
      {"every row deleted", b_, "DELETE FROM t", {}},
      {"the table made again", b_, "DROP TABLE t; CREATE TABLE t (k TEXT); INSERT INTO t VALUES ('again')",
       {"k", "again"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.on != nullptr) exec(s.on, s.sql);
    // Three runs after each change, so the second and third runs of the same text must see it too.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(rowsOf(a_, q), s.expected) << "run " << run;
  }
  // With the table gone, the select fails, and the outputs are cleared even though they were
  // preset: table null, rows and columns 0.
  exec(b_, "DROP TABLE t");
  char** table = reinterpret_cast<char**>(1);
  int rows = -1, columns = -1;
  char* message = nullptr;
  EXPECT_EQ(sqlite_get_table(a_, q, &table, &rows, &columns, &message), SQLITE_ERROR);
  EXPECT_EQ(takeMessage(message), "no such table: t");
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 0);
}

// More different selects than a connection keeps compiled, in turn: each
// still gives its own rows.
TEST_F(Sqlite2Table, ManyDifferentSelectsInTurnEachGiveTheirOwnRows) {
  // Rows 0 to 19 with the values v0 to v19.
  for (int i = 0; i < 20; ++i) exec(a_, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  for (int round = 0; round < 3; ++round) {
    // b_ appends a plus sign to every value, so in round r the row with id i reads v, then i, then
    // r + 1 pluses: round 1, id 3 gives v3++.
    exec(b_, "UPDATE t SET v = v || '+'");
    const std::string plus(size_t(round + 1), '+');
    for (int i = 0; i < 20; ++i) {
      // Twenty different select texts per round, each filtered on its own id.
      const std::string sql = "SELECT v FROM t WHERE id = " + std::to_string(i);
      EXPECT_EQ(rowsOf(a_, sql.c_str()), (Lines{"v", "v" + std::to_string(i) + plus})) << sql;
    }
  }
}

// A select that meets another connection's lock fails at once as busy, and
// runs once the lock is gone, the first time and when run before.
TEST_F(Sqlite2Table, ALockedSelectIsBusyThenRunsOnceTheLockIsGone) {
  const char* q = "SELECT v FROM t";
  exec(a_, "INSERT INTO t VALUES (1, 'x')");
  for (bool runBefore : {false, true}) {
    SCOPED_TRACE(runBefore ? "run before" : "first run");
    // The first pass adds a WHERE clause so its text has never run; the second pass uses the bare
    // select and runs it once before the lock.
    const std::string sql = std::string(q) + (runBefore ? "" : " WHERE id > 0");
    if (runBefore) {
      EXPECT_EQ(rowsOf(a_, sql.c_str()), (Lines{"v", "x"}));
    }
    // b_ holds an exclusive transaction, which blocks a_'s read.
    exec(b_, "BEGIN EXCLUSIVE");
    char** table = nullptr;
    int rows = -1, columns = -1;
    char* message = nullptr;
    EXPECT_EQ(sqlite_get_table(a_, sql.c_str(), &table, &rows, &columns, &message), SQLITE_BUSY);
    EXPECT_EQ(takeMessage(message), "database is locked");
    EXPECT_EQ(table, nullptr);
    // The commit ends b_'s transaction; a_ then reads the new value.
    exec(b_, "UPDATE t SET v = 'z'; COMMIT");
    EXPECT_EQ(rowsOf(a_, sql.c_str()), (Lines{"v", "z"}));
    // Puts the value back so the next pass starts from x.
    exec(b_, "UPDATE t SET v = 'x'");
  }
}

// The tables a select reads are recorded every time it runs, not only when
// it is compiled (a kept result depends on them).
TEST_F(Sqlite2Table, TheTablesASelectReadsAreRecordedAtEveryRun) {
  exec(a_, "CREATE TABLE u (id INTEGER PRIMARY KEY)");
  const char* q = "SELECT t.v FROM t JOIN u ON u.id = t.id";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // The list starts with u; after a run, t is added and u is not repeated, giving {u, t}.
    std::vector<std::string> read = {"u"};
    // Tables are recorded into read while it is set, and recording stops when it is set to
    // nullptr.
    sqlite2_recordReads(a_, &read);
    rowsOf(a_, q);
    sqlite2_recordReads(a_, nullptr);
    EXPECT_EQ(read, (std::vector<std::string>{"u", "t"})) << "each table once";
  }
}

// What is not one select alone runs whole, every time: a pragma, two
// selects, a select followed by a write.
TEST_F(Sqlite2Table, StatementsThatAreNotOneSelectRunWholeEachTime) {
  exec(a_, "INSERT INTO t VALUES (1, 'x')");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(rowsOf(a_, "PRAGMA user_version"), (Lines{"user_version", "0"}));
    // Two selects give one line of names followed by the rows of both.
    EXPECT_EQ(rowsOf(a_, "SELECT 1 AS n; SELECT 2 AS n"), (Lines{"n", "1", "2"}));
    // The count is taken before the insert in the same text, so run n sees n rows: the first row
    // plus one insert from each earlier run.
    EXPECT_EQ(rowsOf(a_, "SELECT count(*) AS c FROM t; INSERT INTO t (v) VALUES ('n')"),
              (Lines{"c", std::to_string(run)}));
  }
  // After three runs the table holds four rows, and the other connection sees all of them, so each
  // insert was committed.
  EXPECT_EQ(rowsOf(b_, "SELECT count(*) AS c FROM t"), (Lines{"c", "4"}));
}

}  // namespace
