/*
 * Finds which of a program's tables a database lacks. tablasDelFichero lists the tables of a file
 * by path through an immutable read-only SQLite 3 open. tablasAusentes asks an already open
 * connection through its get_table call and compares the names with ausentesDe, ignoring case.
 * compruebaTablas logs the single line built by lineaTablasAusentes when any table is missing.
 */
#include "db/tablas.h"

#include <sqlite3.h>
#include <strings.h>

#include "sys/log.h"

namespace norvadb {

namespace {

// Reads sqlite_master, so only tables count; views and indexes are left out.
constexpr const char* kListaTablas = "SELECT name FROM sqlite_master WHERE type = 'table'";

// `path` as the file name of an SQLite URI.
std::string comoUri(const std::string& path) {
  // SQLite URIs treat %, ? and # as special, so each is percent-encoded; example: "a?b" becomes
  // "file:a%3fb".
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%') uri += "%25";
    else if (c == '?') uri += "%3f";
    else if (c == '#') uri += "%23";
    else uri += c;
  }
  return uri;
}

}  // namespace

std::vector<std::string> ausentesDe(const std::vector<std::string>& nombres, const std::vector<std::string>& tablas) {
  std::vector<std::string> ausentes;
  // A name repeated in `tablas` is reported once per repetition.
  for (const std::string& t : tablas) {
    bool esta = false;
    for (const std::string& n : nombres) esta = esta || strcasecmp(n.c_str(), t.c_str()) == 0;
    if (!esta) ausentes.push_back(t);
  }
  return ausentes;
}

tContenidoFichero tablasDelFichero(const std::string& path, std::vector<std::string>& nombres, std::string& error) {
  nombres.clear();
  error.clear();
  // Immutable: no lock is taken and no journal looked for, so nothing of
  // the file or beside it changes; a file written meanwhile may read damaged.
  sqlite3* db = nullptr;
  // The "?immutable=1" parameter is appended after encoding, so it is never escaped.
  int rc = sqlite3_open_v2((comoUri(path) + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                           nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(
        db, kListaTablas,
        [](void* arg, int n, char** valores, char**) {
          // Collects the first column of each row, skipping NULL names; returning 0 keeps the
          // listing going.
          if (n > 0 && valores[0] != nullptr) static_cast<std::vector<std::string>*>(arg)->push_back(valores[0]);
          return 0;
        },
        &nombres, nullptr);
  }
  // The handle's message holds the details; without a handle only the code's generic text is
  // available.
  if (rc != SQLITE_OK) error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  if (rc == SQLITE_OK) return tContenidoFichero::tablas;
  // Names read before a failure partway through are dropped, so `nombres` only ever holds a
  // complete list.
  nombres.clear();
  // Missing, unopenable and non-database files are kept apart from a database that failed while
  // being read.
  if (rc == SQLITE_NOTADB || rc == SQLITE_CANTOPEN) return tContenidoFichero::noEsBase;
  return tContenidoFichero::dudoso;
}

std::vector<std::string> tablasAusentes(sqlite* db, const std::vector<std::string>& tablas) {
  char** resultado = nullptr;
  int filas = 0, columnas = 0;
  // On failure the result is empty, so compruebaTablas then reports no missing table.
  if (sqlite_get_table(db, kListaTablas, &resultado, &filas, &columnas, nullptr) != SQLITE_OK) {
    sqlite_free_table(resultado);
    return {};
  }
  std::vector<std::string> nombres;
  // Row 0 of the result holds the column header, so the data rows run from index 1 to `filas`, one
  // column each.
  for (int i = 1; i <= filas; ++i)
    if (resultado[i] != nullptr) nombres.push_back(resultado[i]);
  sqlite_free_table(resultado);
  return ausentesDe(nombres, tablas);
}

std::string lineaTablasAusentes(const std::string& path, const std::vector<std::string>& ausentes) {
  std::string linea = "Missing table in database " + path + ":";
  // Example: ausentes {a, b} ends the line with ": a, b"; an empty list leaves it ending in the
  // colon.
  for (size_t i = 0; i < ausentes.size(); ++i) linea += (i == 0 ? " " : ", ") + ausentes[i];
  return linea;
}

bool compruebaTablas(sqlite* db, const std::string& path, const std::vector<std::string>& tablas,
                     const char* funcion) {
  const std::vector<std::string> ausentes = tablasAusentes(db, tablas);
  if (ausentes.empty()) return true;
  sys::log(LOG_ERR, funcion, lineaTablasAusentes(path, ausentes));
  return false;
}

}  // namespace norvadb
