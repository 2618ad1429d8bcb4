/*
 * Each table operation builds its statement with the helpers of db/sentencias.h. It pairs that
 * statement with a tInformeFallo whose lambda formats the error line from the table name, the
 * result code and the attempt number, then hands both to the attempt functions.
 * seleccionaFilasGuardada adds a kept result in tConsultaGuardada. That result is reused only
 * while the connection serial, the file change counter or the data version, this connection's
 * write marks and the statement text all show that nothing it read can have changed.
 */
#include "db/operaciones.h"

#include <string>
#include <utility>

#include "db/errores.h"
#include "db/sqlite2_native.h"

namespace norvadb {
namespace {

// Example: conIntento("... . Attempt: ", 2) gives "... . Attempt: 2".
std::string conIntento(std::string texto, int intento) { return texto + std::to_string(intento); }

bool textoSelect(const char* tabla, const char* clausula, va_list args, std::string& sentencia) {
  std::string formato = formatoSelect(tabla, clausula);
  // The clause's escapes are expanded with `args`; a null result means no statement ran and no
  // error line was written.
  char* sql = sqlite_vmprintf(formato.c_str(), args);
  if (sql == nullptr) return false;
  // The text is copied before the SQLite buffer is released.
  sentencia = sql;
  sqlite_freemem(sql);
  return true;
}

bool consultaSelect(sqlite* db, const char* tabla, const std::string& sentencia, tTablaResultado& resultado,
                    int intentos) {
  // The select's error line ignores the result code and names only the table and the attempt.
  tInformeFallo informe{"doSelect", [tabla](int intento, int) {
                          return conIntento(std::string("Error reading data table ") + tabla + " . Attempt: ", intento);
                        }};
  return consultaConIntentos(db, sentencia, resultado, informe, intentos);
}

}  // namespace

bool seleccionaFilas(sqlite* db, const char* tabla, const char* clausula, va_list args,
                     tTablaResultado& resultado, int intentos) {
  std::string sentencia;
  if (!textoSelect(tabla, clausula, args, sentencia)) return false;
  return consultaSelect(db, tabla, sentencia, resultado, intentos);
}

const tTablaResultado* seleccionaFilasGuardada(sqlite* db, const char* tabla, const char* clausula, va_list args,
                                               tConsultaGuardada& guardada, int intentos) {
  std::string sentencia;
  if (!textoSelect(tabla, clausula, args, sentencia)) return nullptr;
  // Compared with the kept serial, so that a result kept on another connection or on a reopened
  // one is never reused.
  const unsigned long long conexion = sqlite2_serial(db);
  long long contador = 0;
  // Without a readable counter, only the data version check below can keep the result.
  const bool conContador = sqlite2_changeCounter(db, &contador);
  // lastWrite not above the kept mark means no statement of this connection has written a table
  // the select read since it ran.
  if (guardada.valida && guardada.conexion == conexion && guardada.sentencia == sentencia &&
      sqlite2_lastWrite(db, guardada.tablas) <= guardada.marca) {
    // No commit at all since the select ran: the header says so without a
    // statement. After a commit, the data version tells another
    // connection's commit from this connection's own.
    if (conContador && guardada.conContador && contador == guardada.contador) return &guardada.tabla;
    // The counter moved, perhaps through this connection's own commit; an unchanged data version
    // rules out any other connection. The new counter is stored, so the next call takes the quick
    // path again.
    long long version = 0;
    if (sqlite2_dataVersion(db, &version) && version == guardada.version) {
      guardada.contador = contador;
      guardada.conContador = conContador;
      return &guardada.tabla;
    }
  }
  // The marks are read before the select: a commit between the two makes
  // the next call run it again, never the reverse.
  guardada.valida = false;
  long long version = 0;
  const bool conVersion = sqlite2_dataVersion(db, &version);
  guardada.marca = sqlite2_writeMark(db);
  guardada.tablas.clear();
  // Reads are recorded only around this select and switched off right after, so that
  // guardada.tablas lists just its tables.
  sqlite2_recordReads(db, &guardada.tablas);
  const bool leida = consultaSelect(db, tabla, sentencia, guardada.tabla, intentos);
  sqlite2_recordReads(db, nullptr);
  if (!leida) return nullptr;
  // Without a data version the rows are still returned, but the next call runs the select again.
  guardada.valida = conVersion;
  guardada.conexion = conexion;
  guardada.version = version;
  guardada.contador = contador;
  guardada.conContador = conContador;
  guardada.sentencia = std::move(sentencia);
  return &guardada.tabla;
}

bool insertaFila(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                 long long* nuevoId) {
  tInformeFallo informe{"insert", [tabla](int intento, int codigo) {
                          return conIntento("Error (" + std::to_string(codigo) + ") inserting register in table " +
                                                tabla + " . Attempt: ",
                                            intento);
                        }};
  if (!ejecutaConIntentos(db, sentenciaInsert(tabla, columnas), informe)) return false;
  // Read right after the insert on the same connection, so the id is that of this row.
  if (nuevoId != nullptr) *nuevoId = sqlite_last_insert_rowid(db);
  return true;
}

namespace {

tInformeFallo informeUpdate(const char* tabla, bool simple) {
  return tInformeFallo{"update",
                       [tabla](int intento, int) {
                         return conIntento(std::string("Error updating register data in table ") + tabla +
                                               " . Attempt: ",
                                           intento);
                       },
                       simple};
}

}  // namespace

tResultadoUpdate actualizaFila(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas) {
  std::string sql = sentenciaUpdate(tabla, columnas);
  // An empty statement means no column was modified: nothing runs and the database is not touched.
  if (sql.empty()) return tResultadoUpdate::sinCambios;
  return ejecutaConIntentos(db, sql, informeUpdate(tabla, false)) ? tResultadoUpdate::grabado
                                                                   : tResultadoUpdate::fallido;
}

bool actualizaFilaPorClave(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                           const char* clave, const char* valorClave) {
  // A simple report: the line carries no tag or operation, and the SQLite message goes to perror
  // only.
  return ejecutaConIntentos(db, sentenciaUpdatePorClave(tabla, columnas, clave, valorClave),
                            informeUpdate(tabla, true));
}

tResultadoUpdate actualizaModificadasPorClave(sqlite* db, const char* tabla, const std::vector<tColumnaSql>& columnas,
                                              const char* clave, const char* valorClave) {
  std::string sql = sentenciaUpdateModificadasPorClave(tabla, columnas, clave, valorClave);
  if (sql.empty()) return tResultadoUpdate::sinCambios;
  return ejecutaConIntentos(db, sql, informeUpdate(tabla, true)) ? tResultadoUpdate::grabado
                                                                  : tResultadoUpdate::fallido;
}

bool borraFilas(sqlite* db, const char* operacion, const char* tabla, const std::vector<tClave>& claves) {
  // `operacion` names the first line and the SQLite message's second line.
  tInformeFallo informe{operacion, [tabla](int intento, int codigo) {
                          return conIntento("Error (" + std::to_string(codigo) + ") deleting register in table " +
                                                tabla + " . Attempt: ",
                                            intento);
                        }};
  return ejecutaConIntentos(db, sentenciaDelete(tabla, claves), informe);
}

bool borraTabla(sqlite* db, const char* tabla) {
  tInformeFallo informe{"deleteAll",
                        [tabla](int, int) { return std::string("Error deleting table ") + tabla; }};
  // An empty key list gives a statement with no key condition, which deletes every row.
  return ejecutaConIntentos(db, sentenciaDelete(tabla, {}), informe);
}

void informaColumnasQueFaltan(const char* tabla, int columnas, size_t esperadas) {
  // Example: 3 columns where 5 are expected gives "doSelect: Table t returned 3 columns, 5
  // expected".
  escribeError("doSelect", std::string("Table ") + tabla + " returned " + std::to_string(columnas) +
                               " columns, " + std::to_string(esperadas) + " expected");
}

}  // namespace norvadb
