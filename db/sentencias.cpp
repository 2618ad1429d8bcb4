/*
 * Turns a table name and its columns into the text of a select format, an insert, three kinds of
 * update and a delete, with every value quoted through literalSql. An update names its row either
 * by column 0 or by a given key column. The two update variants that look at modificado return an
 * empty text when there is nothing to set.
 */
#include "db/sentencias.h"

#include <new>

#include "db/sqlite2.h"

namespace norvadb {

std::string literalSql(const char* texto) {
  char* citado = sqlite_mprintf("%Q", texto);
  // A null from the formatter means it could not allocate; throwing keeps that from turning into
  // an empty literal.
  if (citado == nullptr) throw std::bad_alloc();
  std::string resultado(citado);
  sqlite_freemem(citado);
  return resultado;
}

std::string formatoSelect(const char* tabla, const char* clausula) {
  std::string formato = std::string("SELECT * FROM ") + tabla + " ";
  if (clausula != nullptr) formato += clausula;
  return formato;
}

std::string sentenciaInsert(const char* tabla, const std::vector<tColumnaSql>& columnas) {
  std::string nombres;
  std::string valores;
  // Every column goes in whether modified or not, and a null texto becomes NULL: (id "7"), (alias
  // null) gives "INSERT INTO t (id, alias)  VALUES ('7', NULL )".
  for (size_t i = 0; i < columnas.size(); ++i) {
    if (i > 0) {
      nombres += ", ";
      valores += ", ";
    }
    nombres += columnas[i].nombre;
    valores += literalSql(columnas[i].texto);
  }
  return std::string("INSERT INTO ") + tabla + " (" + nombres + ")  VALUES (" + valores + " )";
}

namespace {

std::string asignacion(const tColumnaSql& columna) {
  return std::string(" ") + columna.nombre + " = " + literalSql(columna.texto) + " ";
}

std::string condicion(const char* clave, const char* valor) {
  return std::string(clave) + " = " + literalSql(valor);
}

}  // namespace

std::string sentenciaUpdate(const char* tabla, const std::vector<tColumnaSql>& columnas) {
  std::string sets;
  for (const tColumnaSql& c : columnas) {
    if (!c.modificado) continue;
    if (!sets.empty()) sets += ",";
    sets += asignacion(c);
  }
  // Returning here also keeps columnas[0] from being read when the vector is empty.
  if (sets.empty()) return std::string();
  return std::string("UPDATE ") + tabla + " SET " + sets + " WHERE " +
         condicion(columnas[0].nombre, columnas[0].texto);
}

std::string sentenciaUpdatePorClave(const char* tabla, const std::vector<tColumnaSql>& columnas,
                                    const char* clave, const char* valorClave) {
  std::string sets;
  // Starts at 1 and ignores modificado, so column 0 is never set and every other column always is.
  for (size_t i = 1; i < columnas.size(); ++i) {
    if (i > 1) sets += ",";
    sets += asignacion(columnas[i]);
  }
  return std::string("UPDATE ") + tabla + " SET " + sets + " WHERE " + condicion(clave, valorClave);
}

std::string sentenciaUpdateModificadasPorClave(const char* tabla, const std::vector<tColumnaSql>& columnas,
                                               const char* clave, const char* valorClave) {
  std::string sets;
  for (const tColumnaSql& c : columnas) {
    // The key column is matched by its exact, case-sensitive name and is left out of SET.
    if (!c.modificado || std::string(c.nombre) == clave) continue;
    if (!sets.empty()) sets += ",";
    sets += asignacion(c);
  }
  if (sets.empty()) return std::string();
  return std::string("UPDATE ") + tabla + " SET " + sets + " WHERE " + condicion(clave, valorClave);
}

std::string sentenciaDelete(const char* tabla, const std::vector<tClave>& claves) {
  std::string sql = std::string("DELETE FROM ") + tabla;
  for (size_t i = 0; i < claves.size(); ++i) {
    // Two keys (a '1') and (b '2') give " WHERE a = '1' and b = '2'".
    sql += i == 0 ? " WHERE " : " and ";
    sql += condicion(claves[i].first, claves[i].second);
  }
  return sql;
}

}  // namespace norvadb
