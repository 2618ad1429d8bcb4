// The statement texts of the table operations, built from a table name and
// its columns. Values are quoted as %Q does (single quotes, quotes doubled,
// NULL for a missing value). Each value is formatted exactly once, so a '%'
// or a quote in a value reaches the database byte for byte.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace norvadb {

// One column of a row as the statements see it.
struct tColumnaSql {
  const char* nombre;
  const char* texto;  // null: NULL
  bool modificado;
};

// A key column of a delete and its value.
using tClave = std::pair<const char*, const char*>;

// `texto` as an SQL literal: 'text' with quotes doubled, or NULL.
std::string literalSql(const char* texto);

// "SELECT * FROM " + tabla + " " + clausula (the format of the select; the
// caller's arguments are applied to the whole text).
std::string formatoSelect(const char* tabla, const char* clausula);

// "INSERT INTO t (c0, c1, ...)  VALUES ('v0', 'v1', ... )".
std::string sentenciaInsert(const char* tabla, const std::vector<tColumnaSql>& columnas);

// "UPDATE t SET " + " c = 'v' " per modified column joined by "," +
// " WHERE c0 = 'v0'" (column 0 is the key); "" when no column is modified.
std::string sentenciaUpdate(const char* tabla, const std::vector<tColumnaSql>& columnas);

// "UPDATE t SET " + " c = 'v' " for every column but column 0 (the row id,
// which several rows cannot share and a new row does not have), joined by
// "," + " WHERE clave = 'valor'".
std::string sentenciaUpdatePorClave(const char* tabla, const std::vector<tColumnaSql>& columnas,
                                    const char* clave, const char* valorClave);

// "UPDATE t SET " + " c = 'v' " per modified column other than `clave`,
// joined by "," + " WHERE clave = 'valor'"; "" when no such column is
// modified.
std::string sentenciaUpdateModificadasPorClave(const char* tabla, const std::vector<tColumnaSql>& columnas,
                                               const char* clave, const char* valorClave);

// "DELETE FROM t" + " WHERE k0 = 'v0'" + " and k1 = 'v1'" ...; no clause for
// no keys.
std::string sentenciaDelete(const char* tabla, const std::vector<tClave>& claves);

}  // namespace norvadb
