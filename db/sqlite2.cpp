#include <sqlite3.h>

#include <new>

#include "db/sqlite2.h"
#include "db/sqlite2_native.h"

struct sqlite {
  sqlite3* db;
  unsigned long long serie;           // unique per open, never reused
  sqlite3_stmt* dataVersion = nullptr;  // PRAGMA data_version, prepared once
};

namespace {

unsigned long long siguienteSerie = 0;

// The file change counter of the main database (header offset 24), read
// without taking a lock: one read instead of a read transaction. In the
// rollback-journal modes every commit that changes the file writes it (page
// 1, the first page a commit writes), so a commit that has begun writing is
// seen, and one not yet seen is one that has not written: a select run then
// would have read the state before it. false when the header cannot be read
// or the file is in WAL mode (header bytes 18 and 19 not 1), whose commits
// leave the counter alone.
bool contadorCambios(sqlite3* db, long long* contador) {
  sqlite3_file* fichero = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &fichero) != SQLITE_OK || fichero == nullptr ||
      fichero->pMethods == nullptr)
    return false;
  unsigned char cabecera[28];
  if (fichero->pMethods->xRead(fichero, cabecera, sizeof cabecera, 0) != SQLITE_OK) return false;
  if (cabecera[18] != 1 || cabecera[19] != 1) return false;
  *contador = (static_cast<long long>(cabecera[24]) << 24) | (static_cast<long long>(cabecera[25]) << 16) |
              (static_cast<long long>(cabecera[26]) << 8) | static_cast<long long>(cabecera[27]);
  return true;
}

char* copyMessage(const char* text) { return sqlite3_mprintf("%s", text); }

void setMessage(char** errmsg, const char* text) {
  if (errmsg != nullptr) *errmsg = copyMessage(text);
}

}  // namespace

extern "C" {

sqlite* sqlite_open(const char* filename, int /*mode*/, char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (filename == nullptr) {
    setMessage(errmsg, "unable to open database file");
    return nullptr;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(filename, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    // SQLite 3 reads the file only at the first statement: read the schema
    // now so that a file that is not a database fails here. A file that
    // another connection holds locked is a database all the same.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    setMessage(errmsg, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite* handle = new (std::nothrow) sqlite{db, ++siguienteSerie};
  if (handle == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_close(db);
  }
  return handle;
}

void sqlite_close(sqlite* db) {
  if (db == nullptr) return;
  sqlite3_finalize(db->dataVersion);
  sqlite3_close(db->db);
  delete db;
}

int sqlite_exec(sqlite* db, const char* sql, sqlite_callback callback, void* arg, char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (db == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_MISUSE));
    return SQLITE_MISUSE;
  }
  return sqlite3_exec(db->db, sql, callback, arg, errmsg);
}

int sqlite_get_table(sqlite* db, const char* sql, char*** result, int* nrow, int* ncolumn,
                     char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (db == nullptr) {
    if (result != nullptr) *result = nullptr;
    if (nrow != nullptr) *nrow = 0;
    if (ncolumn != nullptr) *ncolumn = 0;
    setMessage(errmsg, sqlite3_errstr(SQLITE_MISUSE));
    return SQLITE_MISUSE;
  }
  return sqlite3_get_table(db->db, sql, result, nrow, ncolumn, errmsg);
}

void sqlite_free_table(char** result) { sqlite3_free_table(result); }

char* sqlite_mprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = sqlite3_vmprintf(format, args);
  va_end(args);
  return text;
}

char* sqlite_vmprintf(const char* format, va_list args) { return sqlite3_vmprintf(format, args); }

void sqlite_freemem(void* p) { sqlite3_free(p); }

long long sqlite_last_insert_rowid(sqlite* db) {
  return db != nullptr ? static_cast<long long>(sqlite3_last_insert_rowid(db->db)) : 0;
}

}  // extern "C"

sqlite3* sqlite2_nativeHandle(sqlite* db) { return db != nullptr ? db->db : nullptr; }

unsigned long long sqlite2_serial(sqlite* db) { return db != nullptr ? db->serie : 0; }

bool sqlite2_dataVersion(sqlite* db, long long* version) {
  if (db == nullptr) return false;
  // The change counter is 0..2^32-1; data_version values are kept apart
  // (negative), so that a mark of one kind never equals one of the other.
  if (contadorCambios(db->db, version)) return true;
  if (db->dataVersion == nullptr &&
      sqlite3_prepare_v2(db->db, "PRAGMA data_version", -1, &db->dataVersion, nullptr) != SQLITE_OK) {
    db->dataVersion = nullptr;
    return false;
  }
  const bool leido = sqlite3_step(db->dataVersion) == SQLITE_ROW;
  if (leido) *version = -1 - sqlite3_column_int64(db->dataVersion, 0);
  sqlite3_reset(db->dataVersion);
  return leido;
}

long long sqlite2_totalChanges(sqlite* db) {
  return db != nullptr ? static_cast<long long>(sqlite3_total_changes(db->db)) : 0;
}

bool sqlite2_inTransaction(sqlite* db) { return db != nullptr && sqlite3_get_autocommit(db->db) == 0; }
