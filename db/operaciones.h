// The table operations on a table described by its name and its columns:
// statement, attempts and error lines. The row classes (db/tFila.h) reach
// them through their doSelect, insert, update and delete operations.
#pragma once
#include <cstdarg>
#include <string>
#include <vector>

#include "db/intentos.h"
#include "db/sentencias.h"
#include "db/sqlite2.h"

namespace norvadb {

// "SELECT * FROM t " + clausula formatted by sqlite_vmprintf with `args`.
// Error line: doSelect: Error reading data table t . Attempt: n
bool seleccionaFilas(sqlite* db, const char* tabla, const char* clausula, va_list args,
                     tTablaResultado& resultado, int intentos = kIntentos);

// The last result of one select on one connection, kept so that the select
// need not run again while nothing it reads can have changed: the same
// connection (not reopened), no commit of another connection since (the
// file change counter unchanged, read without a statement; or else PRAGMA
// data_version unchanged), no statement of this connection since that may
// have changed a table the select read (db/sqlite2_native.h: write marks),
// and the same statement text. When any differs, or the data version cannot
// be read, the select runs as always, with its attempts.
struct tConsultaGuardada {
  bool valida = false;
  unsigned long long conexion = 0;
  long long version = 0;             // PRAGMA data_version before the select ran
  long long contador = 0;            // the file change counter last seen with that version
  bool conContador = false;
  long long marca = 0;               // this connection's write mark before the select ran
  std::vector<std::string> tablas;   // the tables it read
  std::string sentencia;
  tTablaResultado tabla;
};

// seleccionaFilas through `guardada`: the result table (the kept one or a
// new one), null when every attempt failed.
const tTablaResultado* seleccionaFilasGuardada(sqlite* db, const char* tabla, const char* clausula, va_list args,
                                               tConsultaGuardada& guardada, int intentos = kIntentos);

// Error line: insert: Error (code) inserting register in table t . Attempt: n
// On success *nuevoId is the row id that the database gave the row.
bool insertaFila(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                 long long* nuevoId);

enum class tResultadoUpdate { sinCambios, grabado, fallido };
// Modified columns only, keyed by column 0. Nothing runs without a modified
// column. Error line: update: Error updating register data in table t . Attempt: n
tResultadoUpdate actualizaFila(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas);

// Every column but column 0, where clave = valorClave. Error line, without tag and operation:
// Error updating register data in table t . Attempt: n
bool actualizaFilaPorClave(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                           const char* clave, const char* valorClave);

// The modified columns other than `clave`, where clave = valorClave. Nothing
// runs without such a column. Error line as actualizaFilaPorClave's.
tResultadoUpdate actualizaModificadasPorClave(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                                              const char* clave, const char* valorClave);

// Delete by keys. Error line: <operacion>: Error (code) deleting register in table t . Attempt: n
bool borraFilas(sqlite* db, const char* operacion, const char* tabla, const std::vector<tClave>& claves);

// Every row. Error line: deleteAll: Error deleting table t
bool borraTabla(sqlite* db, const char* tabla);

// The line written when the table returns fewer columns than the row class
// has: doSelect: Table t returned c columns, k expected
void informaColumnasQueFaltan(const char* tabla, int columnas, size_t esperadas);

}  // namespace norvadb
