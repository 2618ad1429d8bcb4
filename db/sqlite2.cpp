#include <sqlite3.h>

#include <strings.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite2.h"
#include "db/sqlite2_native.h"

struct sqlite {
  sqlite3* db = nullptr;
  unsigned long long serie = 0;       // unique per open, never reused
  sqlite3_stmt* dataVersion = nullptr;  // PRAGMA data_version, prepared once
  // Write marks (sqlite2_writeMark): a count raised by every statement that
  // may change what a select returns, as it is prepared; per table, the
  // count at its last such statement; and the count at the last change of
  // unknown reach (a rollback, a schema change, a pragma).
  long long marca = 0;
  long long marcaGeneral = 0;
  std::vector<std::pair<std::string, long long>> marcasTabla;
  std::vector<std::string>* lecturas = nullptr;  // tables read, while recorded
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

std::pair<std::string, long long>* marcaDe(sqlite* h, const char* tabla) {
  for (auto& m : h->marcasTabla)
    if (strcasecmp(m.first.c_str(), tabla) == 0) return &m;
  return nullptr;
}

void marcaTabla(sqlite* h, const char* tabla) {
  ++h->marca;
  if (tabla == nullptr) {
    h->marcaGeneral = h->marca;
    return;
  }
  if (auto* m = marcaDe(h, tabla)) {
    m->second = h->marca;
    return;
  }
  h->marcasTabla.emplace_back(tabla, h->marca);
}

void marcaGeneral(sqlite* h) { marcaTabla(h, nullptr); }

// Called by SQLite as each statement is compiled (trigger bodies and views
// included): writes raise their table's mark, reads are listed while a
// select records them, and anything that may change rows in another way
// raises the general mark. It never refuses a statement.
int autoriza(void* arg, int accion, const char* a1, const char* a2, const char*, const char*) {
  sqlite* h = static_cast<sqlite*>(arg);
  switch (accion) {
    case SQLITE_READ:
      if (h->lecturas != nullptr && a1 != nullptr &&
          std::none_of(h->lecturas->begin(), h->lecturas->end(),
                       [a1](const std::string& t) { return strcasecmp(t.c_str(), a1) == 0; }))
        h->lecturas->emplace_back(a1);
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      marcaTabla(h, a1);
      break;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      if (a1 != nullptr && strcasecmp(a1, "ROLLBACK") == 0) marcaGeneral(h);
      break;
    case SQLITE_PRAGMA:
      if (a1 == nullptr || strcasecmp(a1, "data_version") != 0 || a2 != nullptr) marcaGeneral(h);
      break;
    default:
      marcaGeneral(h);
      break;
  }
  return SQLITE_OK;
}

// Every rollback, asked for or forced by an error, takes back writes a select
// may have seen.
void alDeshacer(void* arg) { marcaGeneral(static_cast<sqlite*>(arg)); }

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
  int rc = sqlite3_open_v2(filename, &db, SQLITE_OPEN_READWRITE, nullptr);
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
  sqlite* handle = new (std::nothrow) sqlite;
  if (handle == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_close(db);
    return nullptr;
  }
  handle->db = db;
  handle->serie = ++siguienteSerie;
  sqlite3_set_authorizer(db, autoriza, handle);
  sqlite3_rollback_hook(db, alDeshacer, handle);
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

bool sqlite2_changeCounter(sqlite* db, long long* contador) {
  return db != nullptr && contadorCambios(db->db, contador);
}

bool sqlite2_dataVersion(sqlite* db, long long* version) {
  if (db == nullptr) return false;
  if (db->dataVersion == nullptr &&
      sqlite3_prepare_v2(db->db, "PRAGMA data_version", -1, &db->dataVersion, nullptr) != SQLITE_OK) {
    db->dataVersion = nullptr;
    return false;
  }
  const bool leido = sqlite3_step(db->dataVersion) == SQLITE_ROW;
  if (leido) *version = sqlite3_column_int64(db->dataVersion, 0);
  sqlite3_reset(db->dataVersion);
  return leido;
}

long long sqlite2_writeMark(sqlite* db) { return db != nullptr ? db->marca : 0; }

long long sqlite2_lastWrite(sqlite* db, const std::vector<std::string>& tablas) {
  if (db == nullptr) return 0;
  long long ultima = db->marcaGeneral;
  for (const std::string& t : tablas)
    if (const auto* m = marcaDe(db, t.c_str())) ultima = m->second > ultima ? m->second : ultima;
  return ultima;
}

void sqlite2_recordReads(sqlite* db, std::vector<std::string>* tablas) {
  if (db != nullptr) db->lecturas = tablas;
}

bool sqlite2_inTransaction(sqlite* db) { return db != nullptr && sqlite3_get_autocommit(db->db) == 0; }
