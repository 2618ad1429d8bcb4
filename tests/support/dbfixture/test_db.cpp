/*
 * Builds a fresh SQLite test database from one of the system's schema files and gives tests two
 * connections to it. One is the system's own sqlite_open handle, used by the code under test and
 * traced statement by statement; the other is a raw SQLite 3 connection for setup, queries and
 * locking. The trace callback records the code's own statements apart from the database layer's
 * transaction control, passes each one to an optional observer, and can run a one-shot action
 * right after a chosen control statement. The file also makes and checks the wrong files used by
 * start-up tests.
 */
#include "dbfixture/test_db.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include "db/sqlite2_native.h"

namespace testsupport {

std::string schemaFile(Schema schema) {
  // Any schema other than Config or Tralun maps to status.sql.
  const char* name = schema == Schema::Config ? "config.sql" : schema == Schema::Tralun ? "tralun.sql" : "status.sql";
  return std::string(HEADEND_SCHEMA_DIR) + "/" + name;
}

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps the bytes exactly as stored, so wrongDbUntouched compares against exactly
  // what makeWrongDb wrote.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

const char* const kNotADatabaseText =
    "This is a text file that a mistyped path names, long enough for a database header.\n";

const char* wrongDbName(WrongDb kind) {
  switch (kind) {
    case WrongDb::Missing: return "missing";
    case WrongDb::NotADatabase: return "not a database";
    case WrongDb::NoTables: return "no tables";
  }
  return "?";
}

void makeWrongDb(WrongDb kind, const std::string& path) {
  if (kind == WrongDb::NotADatabase) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kNotADatabaseText;
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
  } else if (kind == WrongDb::NoTables) {
    // The temporary TestDb creates the file with one unrelated table and is destroyed at once,
    // closing its connections; the file stays.
    TestDb(path, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
  }
}

bool wrongDbUntouched(WrongDb kind, const std::string& path) {
  struct stat st;
  switch (kind) {
    // lstat also counts a dangling symlink at the path as something made there.
    case WrongDb::Missing: return ::lstat(path.c_str(), &st) != 0;
    case WrongDb::NotADatabase:
      try {
        return readWhole(path) == kNotADatabaseText;
      } catch (const std::runtime_error&) {
        return false;
      }
    // For NoTables only the file's existence is checked, not its contents.
    case WrongDb::NoTables: return ::stat(path.c_str(), &st) == 0;
  }
  return false;
}

TestDb::TestDb(Schema schema, const std::string& path, const std::string& extraSql) : path_(path) {
  create(readWhole(schemaFile(schema)) + "\n" + extraSql);
}

TestDb::TestDb(const std::string& path, const std::string& sql) : path_(path) { create(sql); }

void TestDb::create(const std::string& sql) {
  struct stat st;
  // Refusing an existing file keeps a test from reusing rows left by an earlier database.
  if (::stat(path_.c_str(), &st) == 0) throw std::runtime_error("test database exists already: " + path_);
  if (sqlite3_open(path_.c_str(), &raw_) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(raw_);
    // sqlite3_open may hand back a handle even when it fails; it is closed and nulled so that the
    // destructor does not close it again.
    sqlite3_close(raw_);
    raw_ = nullptr;
    throw std::runtime_error("cannot create " + path_ + ": " + message);
  }
  // Test data need not wait for the disk at each commit.
  sqlite3_exec(raw_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  exec(sql);
}

TestDb::~TestDb() {
  sqlite_close(handle_);
  sqlite3_close(raw_);
}

int TestDb::onTrace(unsigned type, void* self, void*, void* text) {
  if (type != SQLITE_TRACE_STMT || text == nullptr) return 0;
  std::string sentencia(static_cast<const char*>(text));
  auto* db = static_cast<TestDb*>(self);
  if (db->observador_) db->observador_(sentencia);
  // The database layer's transaction control and data-version check go to a list of their
  // own, so that statements() shows what the code reads and writes.
  static const char* const kControl[] = {"BEGIN IMMEDIATE TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION",
                                         "SAVEPOINT",  "RELEASE", "ROLLBACK TO", "PRAGMA data_version"};
  // Runs an action armed by the previous control statement before this statement is recorded. For
  // example, after betweenStatementsAfter("ROLLBACK", a), "ROLLBACK TRANSACTION" arms it and the
  // next traced statement runs a. Moving the action out and clearing it first keeps it one-shot
  // and makes betweenActionRan() true afterwards.
  if (db->armada_) {
    db->armada_ = false;
    std::function<void()> accion = std::move(db->accion_);
    db->accion_ = nullptr;
    accion();
  }
  for (const char* c : kControl) {
    if (sentencia.rfind(c, 0) == 0) {
      // The action is armed only while one is pending and the control statement starts with the
      // chosen prefix.
      if (db->accion_ && sentencia.rfind(db->controlAccion_, 0) == 0) db->armada_ = true;
      db->control_.push_back(std::move(sentencia));
      return 0;
    }
  }
  db->statements_.push_back(std::move(sentencia));
  return 0;
}

void TestDb::betweenStatementsAfter(const std::string& control, std::function<void()> action) {
  controlAccion_ = control;
  // Drops any arming left over from an earlier action.
  armada_ = false;
  accion_ = std::move(action);
}

sqlite* TestDb::handle() {
  if (handle_ == nullptr) {
    char* message = nullptr;
    handle_ = sqlite_open(path_.c_str(), 0, &message);
    if (handle_ == nullptr) {
      std::string text = message != nullptr ? message : "";
      sqlite_freemem(message);
      throw std::runtime_error("cannot open " + path_ + ": " + text);
    }
    // Tracing goes on the native sqlite3 connection beneath the system handle, and is installed
    // only once, at first open.
    sqlite3_trace_v2(sqlite2_nativeHandle(handle_), SQLITE_TRACE_STMT, &TestDb::onTrace, this);
  }
  return handle_;
}

void TestDb::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    throw std::runtime_error("test SQL failed: " + text + " in: " + sql);
  }
}

std::vector<DbRow> TestDb::query(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(raw_) + " in: " + sql);
  std::vector<DbRow> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    DbRow row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* value = sqlite3_column_text(stmt, i);
      if (value == nullptr) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(reinterpret_cast<const char*>(value), size_t(sqlite3_column_bytes(stmt, i))));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  // The statement is finalized before any failure is thrown, so a busy or erroring step leaves
  // nothing open.
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(raw_));
  return rows;
}

void TestDb::execWhileBusy(const std::string& sql, int tries) {
  for (int i = 0;; ++i) {
    try {
      exec(sql);
      return;
    } catch (const std::runtime_error&) {
      // Every runtime_error is retried, not only busy ones. With tries=500 there are up to 501
      // attempts and about 10 s of sleeps.
      if (i >= tries) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::vector<DbRow> TestDb::queryWhileBusy(const std::string& sql, int tries) {
  for (int i = 0;; ++i) {
    try {
      return query(sql);
    } catch (const std::runtime_error&) {
      if (i >= tries) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// A running program may hold the database at that moment: the lock is taken
// once it lets go.
void TestDb::lock() { execWhileBusy("BEGIN EXCLUSIVE"); }
// Commits the transaction that lock() began, which releases the exclusive lock.
void TestDb::unlock() { exec("COMMIT"); }

}  // namespace testsupport
