#include <sqlite3.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite2.h"
#include "db/sqlite2_faults.h"
#include "db/sqlite2_native.h"

// A select kept compiled on its connection (see sqlite_get_table): its exact
// text, the statement, the tables it reads, and when it last ran.
struct tSelectGuardada {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> lecturas;
  unsigned long long uso = 0;
};

struct sqlite {
  sqlite3* db = nullptr;
  std::string fichero;                // the path it was opened with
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
  std::vector<tSelectGuardada> selects;          // at most kSelectsGuardadas
  unsigned long long usos = 0;
};

namespace {

unsigned long long siguienteSerie = 0;

// Selects kept compiled per connection. The programs run the same few
// selects every cycle; compiling one costs more than running it.
constexpr size_t kSelectsGuardadas = 8;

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

// Adds the table `tabla` to the tables read, unless it is there already.
void anadeLectura(std::vector<std::string>* lecturas, const char* tabla) {
  if (lecturas != nullptr && tabla != nullptr &&
      std::none_of(lecturas->begin(), lecturas->end(),
                   [tabla](const std::string& t) { return strcasecmp(t.c_str(), tabla) == 0; }))
    lecturas->emplace_back(tabla);
}

// Called by SQLite as each statement is compiled (trigger bodies and views
// included): writes raise their table's mark, reads are listed while a
// select records them, and anything that may change rows in another way
// raises the general mark. It never refuses a statement.
int autoriza(void* arg, int accion, const char* a1, const char* a2, const char*, const char*) {
  sqlite* h = static_cast<sqlite*>(arg);
  switch (accion) {
    case SQLITE_READ:
      anadeLectura(h->lecturas, a1);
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

// HEADEND_DB_NOSYNC=1: commits do not wait for the disk (tests only).
bool sinSincronizar() {
  static const bool v = [] {
    const char* e = std::getenv("HEADEND_DB_NOSYNC");
    return e != nullptr && std::strcmp(e, "1") == 0;
  }();
  return v;
}

char* copyMessage(const char* text) { return sqlite3_mprintf("%s", text); }

// The tests' statement hook (db/sqlite2_faults.h).
tGanchoSentencias gancho = nullptr;
void* ganchoArg = nullptr;

// The errno that names the cause of the last failure, so that a message
// passed to perror (or errno read right after the call) tells that failure
// and not whatever an earlier system call left behind.
int errnoFallo = 0;
// The SQLite result code of that failure.
int codigoFallo = SQLITE_OK;

// Records and sets the errno of a failure with result code `rc` on `db`
// (null when there is no connection). Returns rc.
int anotaFallo(int rc, sqlite3* db) {
  const int sistema = db != nullptr ? sqlite3_system_errno(db) : 0;
  int e;
  switch (rc & 0xff) {
    case SQLITE_OK:
      return rc;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      e = EBUSY;  // another connection holds the file
      break;
    case SQLITE_NOMEM:
      e = ENOMEM;
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      e = EACCES;
      break;
    case SQLITE_INTERRUPT:
      e = EINTR;
      break;
    case SQLITE_IOERR:
      e = sistema != 0 ? sistema : EIO;
      break;
    case SQLITE_FULL:
      e = sistema != 0 ? sistema : ENOSPC;
      break;
    case SQLITE_CANTOPEN:
      e = sistema != 0 ? sistema : ENOENT;
      break;
    default:
      // The statement or the file's content (not a database, damaged, a
      // missing table, a constraint): no system call failed.
      e = EINVAL;
      break;
  }
  errnoFallo = e;
  codigoFallo = rc & 0xff;
  errno = e;
  return rc;
}

void setMessage(char** errmsg, const char* text) {
  if (errmsg != nullptr) *errmsg = copyMessage(text);
}

// Asks the tests' hook about a statement (or an open, sql null) on the file
// `fichero`; SQLITE_OK when there is no hook or it lets the call run. A
// failure sets the message and errno as a real one would, and rolls back an
// open transaction where SQLite would (db/sqlite2_faults.h).
int falloInyectado(sqlite3* db, const char* fichero, const char* sql, char** errmsg) {
  if (gancho == nullptr) return SQLITE_OK;
  tSentenciaVista vista;
  vista.fichero = fichero;
  vista.sql = sql;
  vista.enTransaccion = db != nullptr && sqlite3_get_autocommit(db) == 0;
  const tFalloSentencia f = gancho(ganchoArg, vista);
  if (f.codigo == SQLITE_OK) return SQLITE_OK;
  const int primario = f.codigo & 0xff;
  if (vista.enTransaccion && (primario == SQLITE_IOERR || primario == SQLITE_FULL || primario == SQLITE_NOMEM))
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  setMessage(errmsg, f.mensaje != nullptr ? f.mensaje : sqlite3_errstr(f.codigo));
  anotaFallo(f.codigo, nullptr);
  return primario;
}

// A statement that may be kept: one select alone (nothing after it but
// blanks or semicolons) that writes nothing.
bool guardable(sqlite3_stmt* stmt, const char* resto) {
  if (stmt == nullptr || sqlite3_stmt_readonly(stmt) == 0 || sqlite3_column_count(stmt) == 0) return false;
  for (const char* c = resto; c != nullptr && *c != '\0'; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != ';') return false;
  const char* sql = sqlite3_sql(stmt);
  while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r') ++sql;
  return strncasecmp(sql, "SELECT", 6) == 0;
}

// The kept statement for `sql`, compiled and kept when it is not yet and
// may be (the least recently run one makes room). Null when `sql` is not a
// lone select or does not compile: *rc then tells which (SQLITE_OK: not a
// lone select).
tSelectGuardada* selectGuardada(sqlite* h, const char* sql, int* rc) {
  *rc = SQLITE_OK;
  for (tSelectGuardada& g : h->selects)
    if (g.sql == sql) return &g;
  tSelectGuardada nueva;
  nueva.sql = sql;
  std::vector<std::string>* lecturas = h->lecturas;
  h->lecturas = &nueva.lecturas;
  const char* resto = nullptr;
  *rc = sqlite3_prepare_v2(h->db, sql, -1, &nueva.stmt, &resto);
  h->lecturas = lecturas;
  if (*rc != SQLITE_OK || !guardable(nueva.stmt, resto)) {
    sqlite3_finalize(nueva.stmt);
    return nullptr;
  }
  if (h->selects.size() >= kSelectsGuardadas) {
    auto menos = std::min_element(h->selects.begin(), h->selects.end(),
                                  [](const tSelectGuardada& a, const tSelectGuardada& b) { return a.uso < b.uso; });
    sqlite3_finalize(menos->stmt);
    *menos = std::move(nueva);
    return &*menos;
  }
  h->selects.push_back(std::move(nueva));
  return &h->selects.back();
}

// Result tables: a count of entries before the entries, each entry a text
// of its own (or null); all from the SQLite allocator.
char** nuevaTabla(const std::vector<char*>& celdas) {
  char** tabla = static_cast<char**>(sqlite3_malloc64((celdas.size() + 1) * sizeof(char*)));
  if (tabla == nullptr) return nullptr;
  tabla[0] = reinterpret_cast<char*>(static_cast<uintptr_t>(celdas.size()));
  std::copy(celdas.begin(), celdas.end(), tabla + 1);
  return tabla + 1;
}

void liberaCeldas(std::vector<char*>& celdas) {
  for (char* c : celdas) sqlite3_free(c);
  celdas.clear();
}

// A copy of `texto` from the SQLite allocator; *falta set when it could not
// be made. Null stays null.
char* copia(const char* texto, bool* falta) {
  if (texto == nullptr) return nullptr;
  const size_t n = std::strlen(texto) + 1;
  char* c = static_cast<char*>(sqlite3_malloc64(n));
  if (c == nullptr) {
    *falta = true;
    return nullptr;
  }
  std::memcpy(c, texto, n);
  return c;
}

// Runs a kept select into `celdas`: column names first (only when there is
// a row), then the values.
int ejecutaGuardada(sqlite* h, tSelectGuardada& g, std::vector<char*>& celdas, int* nrow, int* ncolumn,
                    char** errmsg) {
  g.uso = ++h->usos;
  std::vector<std::string>* lecturas = h->lecturas;
  h->lecturas = &g.lecturas;  // a recompile after a schema change records again
  int filas = 0;
  bool falta = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(g.stmt)) == SQLITE_ROW) {
    const int n = sqlite3_column_count(g.stmt);
    if (filas == 0) {
      *ncolumn = n;
      for (int i = 0; i < n; ++i) celdas.push_back(copia(sqlite3_column_name(g.stmt, i), &falta));
    }
    for (int i = 0; i < n; ++i)
      celdas.push_back(copia(reinterpret_cast<const char*>(sqlite3_column_text(g.stmt, i)), &falta));
    ++filas;
    if (falta) break;
  }
  h->lecturas = lecturas;
  for (const std::string& t : g.lecturas) anadeLectura(lecturas, t.c_str());
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  if (falta) rc = SQLITE_NOMEM;
  if (rc != SQLITE_OK) setMessage(errmsg, rc == SQLITE_NOMEM ? sqlite3_errstr(SQLITE_NOMEM) : sqlite3_errmsg(h->db));
  sqlite3_reset(g.stmt);
  anotaFallo(rc, h->db);
  if (rc != SQLITE_OK) {
    liberaCeldas(celdas);
    *ncolumn = 0;
    return rc;
  }
  *nrow = filas;
  if (filas == 0) *ncolumn = 0;
  return SQLITE_OK;
}

}  // namespace

extern "C" {

sqlite* sqlite_open(const char* filename, int /*mode*/, char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (filename == nullptr) {
    setMessage(errmsg, "unable to open database file");
    anotaFallo(SQLITE_MISUSE, nullptr);
    return nullptr;
  }
  if (falloInyectado(nullptr, filename, nullptr, errmsg) != SQLITE_OK) {
    errno = errnoFallo;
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
    anotaFallo(rc, db);
    sqlite3_close(db);
    errno = errnoFallo;  // the close may have touched it
    return nullptr;
  }
  sqlite* handle = new (std::nothrow) sqlite;
  if (handle == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_close(db);
    anotaFallo(SQLITE_NOMEM, nullptr);
    return nullptr;
  }
  if (sinSincronizar()) sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  handle->db = db;
  handle->fichero = filename;
  handle->serie = ++siguienteSerie;
  sqlite3_set_authorizer(db, autoriza, handle);
  sqlite3_rollback_hook(db, alDeshacer, handle);
  return handle;
}

void sqlite_close(sqlite* db) {
  if (db == nullptr) return;
  for (tSelectGuardada& g : db->selects) sqlite3_finalize(g.stmt);
  sqlite3_finalize(db->dataVersion);
  sqlite3_close(db->db);
  delete db;
}

int sqlite_exec(sqlite* db, const char* sql, sqlite_callback callback, void* arg, char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (db == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_MISUSE));
    return anotaFallo(SQLITE_MISUSE, nullptr);
  }
  if (const int inyectado = falloInyectado(db->db, db->fichero.c_str(), sql, errmsg)) return inyectado;
  return anotaFallo(sqlite3_exec(db->db, sql, callback, arg, errmsg), db->db);
}

int sqlite_get_table(sqlite* db, const char* sql, char*** result, int* nrow, int* ncolumn,
                     char** errmsg) {
  if (errmsg != nullptr) *errmsg = nullptr;
  if (result != nullptr) *result = nullptr;
  if (nrow != nullptr) *nrow = 0;
  if (ncolumn != nullptr) *ncolumn = 0;
  if (db == nullptr || sql == nullptr || result == nullptr) {
    setMessage(errmsg, sqlite3_errstr(SQLITE_MISUSE));
    return anotaFallo(SQLITE_MISUSE, nullptr);
  }
  if (const int inyectado = falloInyectado(db->db, db->fichero.c_str(), sql, errmsg)) return inyectado;
  int filas = 0, columnas = 0;
  std::vector<char*> celdas;
  int rc = SQLITE_OK;
  if (tSelectGuardada* g = selectGuardada(db, sql, &rc)) {
    rc = ejecutaGuardada(db, *g, celdas, &filas, &columnas, errmsg);
    if (rc != SQLITE_OK) return rc;
  } else if (rc != SQLITE_OK) {
    setMessage(errmsg, sqlite3_errmsg(db->db));
    return anotaFallo(rc, db->db) & 0xff;
  } else {
    // Anything else (several statements, a pragma): SQLite's own table,
    // copied into this layer's form.
    char** propia = nullptr;
    rc = sqlite3_get_table(db->db, sql, &propia, &filas, &columnas, errmsg);
    if (rc != SQLITE_OK) {
      sqlite3_free_table(propia);
      return anotaFallo(rc, db->db);
    }
    bool falta = false;
    const size_t n = filas > 0 ? size_t(filas + 1) * size_t(columnas) : 0;
    for (size_t i = 0; i < n && !falta; ++i) celdas.push_back(copia(propia[i], &falta));
    sqlite3_free_table(propia);
    if (falta) {
      liberaCeldas(celdas);
      setMessage(errmsg, sqlite3_errstr(SQLITE_NOMEM));
      return anotaFallo(SQLITE_NOMEM, nullptr);
    }
    if (filas == 0) columnas = 0;
  }
  char** tabla = nuevaTabla(celdas);
  if (tabla == nullptr) {
    liberaCeldas(celdas);
    setMessage(errmsg, sqlite3_errstr(SQLITE_NOMEM));
    return anotaFallo(SQLITE_NOMEM, nullptr);
  }
  *result = tabla;
  if (nrow != nullptr) *nrow = filas;
  if (ncolumn != nullptr) *ncolumn = columnas;
  return SQLITE_OK;
}

void sqlite_free_table(char** result) {
  if (result == nullptr) return;
  char** tabla = result - 1;
  const size_t n = static_cast<size_t>(reinterpret_cast<uintptr_t>(tabla[0]));
  for (size_t i = 0; i < n; ++i) sqlite3_free(result[i]);
  sqlite3_free(tabla);
}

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

int sqlite_changes(sqlite* db) { return db != nullptr ? sqlite3_changes(db->db) : 0; }

}  // extern "C"

int sqlite2_failureErrno() { return errnoFallo; }

void sqlite2_setStatementHook(tGanchoSentencias g, void* arg) {
  gancho = g;
  ganchoArg = arg;
}

bool sqlite2_failureUnreadable() {
  return codigoFallo == SQLITE_ERROR || codigoFallo == SQLITE_CORRUPT || codigoFallo == SQLITE_NOTADB;
}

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
