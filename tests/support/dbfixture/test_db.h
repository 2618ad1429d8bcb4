// A fresh test database built from the system's schema (db/schema).
//
//   testsupport::TempRoot root;
//   testsupport::TestDb db(testsupport::Schema::Tralun, root.path("/db/tralun.db"));
//   auto* filas = norvadb::tModulo::doSelect(db.handle(), nullptr);  // code under test
//   db.exec("INSERT INTO modulo (idModulo) VALUES (5)");              // raw connection
//   EXPECT_EQ(db.statements().back(), "SELECT * FROM modulo ");
//
// - The constructor creates the file (it must not exist yet) with the tables
//   of one schema file, plus any extra SQL given.
// - handle() is the connection the code under test uses, opened through the
//   system's own sqlite_open on first use; every statement run on it is
//   recorded (statements(), in the order they started, once per attempt);
//   the database layer's transaction control (BEGIN IMMEDIATE TRANSACTION,
//   COMMIT TRANSACTION, ROLLBACK TRANSACTION, savepoints) and PRAGMA
//   data_version are recorded apart (control()).
// - exec(), query(), lock() and unlock() use a second, independent raw
//   SQLite 3 connection: lock() takes an exclusive lock (once a running
//   program that holds the database lets go), so every statement on handle()
//   fails as busy ("database is locked") until unlock().
// - Failures of the fixture itself throw std::runtime_error.
// The destructor closes both connections; the file stays (the TempRoot goes).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "db/sqlite2.h"

namespace testsupport {

// The three database files of the system.
enum class Schema { Config, Tralun, Status };

// Path of the schema file of `schema` (db/schema/config.sql, tralun.sql,
// status.sql).
std::string schemaFile(Schema schema);

// One result row of query(): one entry per column, nullopt for NULL.
using DbRow = std::vector<std::optional<std::string>>;

// The wrong files that a mistyped or mixed-up database path names, for the
// start-up tests of the programs: nothing at all, a file that is not a
// database, and a database without the system's tables (one other table).
enum class WrongDb { Missing, NotADatabase, NoTables };
constexpr WrongDb kWrongDbs[] = {WrongDb::Missing, WrongDb::NotADatabase, WrongDb::NoTables};
const char* wrongDbName(WrongDb kind);
// The text of the NotADatabase file.
extern const char* const kNotADatabaseText;
// Makes the file of `kind` at `path` (nothing for Missing).
void makeWrongDb(WrongDb kind, const std::string& path);
// The file at `path` is still as makeWrongDb left it: still missing, or the
// same text (no program wrote to it or made a database of it).
bool wrongDbUntouched(WrongDb kind, const std::string& path);

class TestDb {
 public:
  TestDb(Schema schema, const std::string& path, const std::string& extraSql = "");
  // An empty database file holding only `sql` (for tables unlike the schema).
  TestDb(const std::string& path, const std::string& sql);
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  const std::string& path() const { return path_; }

  // The connection of the code under test (sqlite_open).
  sqlite* handle();
  const std::vector<std::string>& statements() const { return statements_; }
  void clearStatements() {
    statements_.clear();
    control_.clear();
  }
  const std::vector<std::string>& control() const { return control_; }

  // The raw second connection.
  sqlite3* raw() { return raw_; }
  void exec(const std::string& sql);
  std::vector<DbRow> query(const std::string& sql);
  // The same for a database that a running program writes too: a statement
  // that meets the program's lock is tried again (every 20 ms, for about
  // `tries` times) before the failure is thrown.
  void execWhileBusy(const std::string& sql, int tries = 500);
  std::vector<DbRow> queryWhileBusy(const std::string& sql, int tries = 500);
  void lock();
  void unlock();

  // Runs `action` once, as the first statement of handle() after a control
  // statement beginning with `control` (for example "ROLLBACK") begins, before
  // that statement takes any lock: what another program does between the two.
  void betweenStatementsAfter(const std::string& control, std::function<void()> action);
  bool betweenActionRan() const { return !accion_ && !armada_; }

  // Called with every statement of handle(), control statements included, as
  // it starts (before it takes any lock): what the files hold then is what a
  // kill between that statement and the one before would leave.
  void onStatement(std::function<void(const std::string&)> observer) { observador_ = std::move(observer); }

 private:
  static int onTrace(unsigned type, void* self, void* statement, void* text);
  void create(const std::string& sql);

  std::string path_;
  sqlite3* raw_ = nullptr;
  sqlite* handle_ = nullptr;
  std::vector<std::string> statements_;
  std::vector<std::string> control_;
  std::string controlAccion_;
  bool armada_ = false;  // the control statement was seen: the next statement runs accion_
  std::function<void()> accion_;
  std::function<void(const std::string&)> observador_;
};

}  // namespace testsupport
