// Databases for fuzz targets: the system's schemas in files under a
// temporary folder, rows written from fuzz input with bound texts, and the
// handles the programs' database layer opens. Header only, for the clang
// build of the fuzz targets (linked with -lsqlite3).
#pragma once
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "sys/clock.h"

namespace fuzzdb {

// Sleeps of the database layer's retries return at once (a fuzz run makes
// statements fail on purpose); the clock stays the real one.
inline void sinEsperas() {
  sys::ClockHooks h;
  h.sleep = [](uint64_t) {};
  sys::setClockHooks(h);
}

// The source tree's root, from this header's own path.
inline std::string raiz() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind("/tests/support/"));
}

// Databases whose folders are removed when the fuzz run ends, also those of
// a Base that is never deleted (a harness keeps its bases for the whole run).
inline std::vector<std::string>& carpetasAlSalir() {
  static std::vector<std::string> carpetas;
  return carpetas;
}
inline void borraCarpetasAlSalir() {
  for (const std::string& ruta : carpetasAlSalir()) {
    ::unlink(ruta.c_str());
    ::unlink((ruta + "-journal").c_str());
    ::rmdir(ruta.substr(0, ruta.rfind('/')).c_str());
  }
}

// A database made from db/schema/<schema>.sql in a fresh temporary folder;
// `raw` writes rows, `handle` is what the code under test reads.
class Base {
 public:
  explicit Base(const char* schema) {
    // In memory when the machine has it: a fuzz run writes every input.
    char plantilla[] = "/dev/shm/fuzzdb.XXXXXX";
    const char* d = ::mkdtemp(plantilla);
    char otra[] = "/tmp/fuzzdb.XXXXXX";
    if (d == nullptr) d = ::mkdtemp(otra);
    if (d == nullptr) ::abort();
    ruta_ = std::string(d) + "/" + schema + ".db";
    if (carpetasAlSalir().empty()) ::atexit(borraCarpetasAlSalir);
    carpetasAlSalir().push_back(ruta_);
    std::ifstream in(raiz() + "/db/schema/" + schema + ".sql");
    std::stringstream sql;
    sql << in.rdbuf();
    if (sqlite3_open(ruta_.c_str(), &raw_) != SQLITE_OK ||
        sqlite3_exec(raw_, sql.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      ::abort();
    sqlite3_exec(raw_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    handle_ = sqlite_open(ruta_.c_str(), 0, nullptr);
    if (handle_ == nullptr) ::abort();
  }
  // Closes both handles and removes the database and its folder.
  ~Base() {
    sqlite_close(handle_);
    sqlite3_close(raw_);
    ::unlink(ruta_.c_str());
    ::rmdir(ruta_.substr(0, ruta_.rfind('/')).c_str());
  }
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;
  sqlite* handle() { return handle_; }
  void exec(const std::string& sql) { sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, nullptr); }
  // INSERT INTO <tabla> (<columnas>) with the given texts bound; the text
  // "\x01", or a value missing at the end, is NULL.
  void inserta(const std::string& tabla, const std::vector<std::string>& columnas,
               const std::vector<std::string>& valores) {
    std::string sql = "INSERT INTO " + tabla + " (";
    std::string marcas;
    for (size_t i = 0; i < columnas.size(); ++i) {
      sql += (i ? ", " : "") + columnas[i];
      marcas += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marcas + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
    for (size_t i = 0; i < columnas.size(); ++i) {
      const std::string& v = i < valores.size() ? valores[i] : std::string("\x01");
      if (v == "\x01") sqlite3_bind_null(st, int(i) + 1);
      else sqlite3_bind_text(st, int(i) + 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(st);
    sqlite3_finalize(st);
  }

 private:
  std::string ruta_;
  sqlite3* raw_ = nullptr;
  sqlite* handle_ = nullptr;
};

// The input cut at line feeds, each line at spaces: the words of line k.
inline std::vector<std::vector<std::string>> lineas(const uint8_t* data, size_t size) {
  std::vector<std::vector<std::string>> r;
  std::string linea;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  while (std::getline(in, linea)) {
    std::vector<std::string> palabras;
    size_t a = 0;
    for (size_t b; (b = linea.find(' ', a)) != std::string::npos; a = b + 1) palabras.push_back(linea.substr(a, b - a));
    palabras.push_back(linea.substr(a));
    r.push_back(palabras);
  }
  return r;
}

}  // namespace fuzzdb
