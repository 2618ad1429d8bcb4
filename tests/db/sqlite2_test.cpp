// The SQLite 2 calls over SQLite 3: open refuses what is not a database,
// no busy wait, quoting, result tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "db/sqlite2.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

std::string takeMessage(char* message) {
  std::string text = message != nullptr ? message : "";
  sqlite_freemem(message);
  return text;
}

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
  sqlite_close(db);
}

TEST(Sqlite2Open, RefusesAPathThatCannotBeCreated) {
  testsupport::TempRoot root;
  std::string path = root.dir() + "/missing/folder/x.db";
  char* message = nullptr;
  EXPECT_EQ(sqlite_open(path.c_str(), 0, &message), nullptr);
  EXPECT_FALSE(takeMessage(message).empty());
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
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  testsupport::writeFile(path, "");
  sqlite* db = sqlite_open(path.c_str(), 0, &message);
  ASSERT_NE(db, nullptr) << takeMessage(message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(sqlite_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, n INTEGER)", nullptr, nullptr, &message),
            SQLITE_OK);
  EXPECT_EQ(sqlite_exec(db, "INSERT INTO t (a, n) VALUES ('x', '7')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite_last_insert_rowid(db), 1);
  EXPECT_EQ(sqlite_exec(db, "INSERT INTO t (id, a) VALUES (41, NULL)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite_last_insert_rowid(db), 41);

  char** table = nullptr;
  int rows = -1, columns = -1;
  ASSERT_EQ(sqlite_get_table(db, "SELECT * FROM t ORDER BY id", &table, &rows, &columns, &message), SQLITE_OK);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 3);
  EXPECT_STREQ(table[0], "id");
  EXPECT_STREQ(table[2], "n");
  EXPECT_STREQ(table[3], "1");
  EXPECT_STREQ(table[4], "x");
  EXPECT_STREQ(table[5], "7");
  EXPECT_STREQ(table[6], "41");
  EXPECT_EQ(table[7], nullptr);
  EXPECT_EQ(table[8], nullptr);
  sqlite_free_table(table);

  ASSERT_EQ(sqlite_get_table(db, "SELECT * FROM t WHERE id = 99", &table, &rows, &columns, nullptr), SQLITE_OK);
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
  file.lock();
  char* message = nullptr;
  sqlite* db = sqlite_open(file.path().c_str(), 0, &message);
  ASSERT_NE(db, nullptr) << takeMessage(message);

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
  EXPECT_EQ(sqlite_exec(db, "SELECT * FROM configuracion", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite_close(db);
}

TEST(Sqlite2Format, QuotesWithQAndq) {
  EXPECT_EQ(format("v = %Q", nullptr), "v = NULL");
  EXPECT_EQ(format("v = %Q", ""), "v = ''");
  EXPECT_EQ(format("v = %Q", "it's 50%"), "v = 'it''s 50%'");
  EXPECT_EQ(format("ORDER BY %q", "a, b DESC"), "ORDER BY a, b DESC");
  EXPECT_EQ(format("%q", "o'k"), "o''k");
}

TEST(Sqlite2Handle, CallsOnAMissingHandleFailWithoutCrashing) {
  char* message = nullptr;
  EXPECT_EQ(sqlite_exec(nullptr, "SELECT 1", nullptr, nullptr, &message), SQLITE_MISUSE);
  EXPECT_FALSE(takeMessage(message).empty());
  char** table = reinterpret_cast<char**>(1);
  int rows = 1, columns = 1;
  EXPECT_EQ(sqlite_get_table(nullptr, "SELECT 1", &table, &rows, &columns, nullptr), SQLITE_MISUSE);
  EXPECT_EQ(table, nullptr);
  sqlite_close(nullptr);
}

}  // namespace
