#include "db/tablas.h"

#include <strings.h>

#include "sys/log.h"

namespace norvadb {

std::vector<std::string> tablasAusentes(sqlite* db, const std::vector<std::string>& tablas) {
  char** resultado = nullptr;
  int filas = 0, columnas = 0;
  if (sqlite_get_table(db, "SELECT name FROM sqlite_master WHERE type = 'table'", &resultado, &filas, &columnas,
                       nullptr) != SQLITE_OK) {
    sqlite_free_table(resultado);
    return {};
  }
  std::vector<std::string> ausentes;
  for (const std::string& t : tablas) {
    bool esta = false;
    for (int i = 1; i <= filas && !esta; ++i)
      esta = resultado[i] != nullptr && strcasecmp(resultado[i], t.c_str()) == 0;
    if (!esta) ausentes.push_back(t);
  }
  sqlite_free_table(resultado);
  return ausentes;
}

std::string lineaTablasAusentes(const std::string& path, const std::vector<std::string>& ausentes) {
  std::string linea = "Missing table in database " + path + ":";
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
