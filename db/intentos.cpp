#include "db/intentos.h"

#include "db/errores.h"
#include "db/sqlite2_native.h"
#include "sys/clock.h"

namespace norvadb {
namespace {

void informa(const tInformeFallo& informe, int intento, int codigo, char* mensaje, bool pausa = true) {
  std::string linea = informe.texto(intento, codigo);
  if (informe.simple) {
    escribeErrorSimple(linea);
  } else {
    escribeError(informe.operacion, linea);
  }
  escribeMensajeSqlite(informe.operacion, mensaje, informe.simple);
  if (pausa) sys::sleepSeconds(unsigned(intento + 1));
}

// A statement of an open transaction that failed so that SQLite took the
// whole transaction back (an I/O error, a full disk): another attempt would
// run on its own, outside the transaction, and commit alone what its caller
// writes again with the rest once the transaction failed. The attempts end
// there.
bool transaccionPerdida(sqlite* db, bool enTransaccion) { return enTransaccion && !sqlite2_inTransaction(db); }

}  // namespace

bool ejecutaConIntentos(sqlite* db, const std::string& sql, const tInformeFallo& informe) {
  const bool enTransaccion = sqlite2_inTransaction(db);
  for (int intento = 0; intento < kIntentos; ++intento) {
    char* mensaje = nullptr;
    int codigo = sqlite_exec(db, sql.c_str(), nullptr, nullptr, &mensaje);
    if (codigo == SQLITE_OK) {
      if (mensaje != nullptr) sqlite_freemem(mensaje);
      return true;
    }
    const bool perdida = transaccionPerdida(db, enTransaccion);
    informa(informe, intento, codigo, mensaje, !perdida);
    if (perdida) return false;
  }
  return false;
}

bool enTransaccion(sqlite* db) { return sqlite2_inTransaction(db); }

bool ejecutaUnaVez(sqlite* db, const std::string& sql, sqlite_callback fila, void* arg) {
  char* mensaje = nullptr;
  const int codigo = sqlite_exec(db, sql.c_str(), fila, arg, &mensaje);
  if (mensaje != nullptr) sqlite_freemem(mensaje);
  return codigo == SQLITE_OK;
}

namespace {

tInformeFallo informeTransaccion(const char* paso) {
  return tInformeFallo{"transaction", [paso](int intento, int codigo) {
                         return "Error (" + std::to_string(codigo) + ") " + paso + " transaction . Attempt: " +
                                std::to_string(intento);
                       }};
}

void deshaz(sqlite* db) {
  if (sqlite2_inTransaction(db)) sqlite_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
}

}  // namespace

bool transaccionConIntentos(sqlite* db, const std::function<bool()>& cuerpo) {
  if (sqlite2_inTransaction(db)) {
    // Part of a larger transaction, which holds the write lock already: a
    // savepoint undoes this part alone when it fails.
    if (sqlite_exec(db, "SAVEPOINT parte", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    const bool hecho = cuerpo();
    if (!hecho) sqlite_exec(db, "ROLLBACK TO parte", nullptr, nullptr, nullptr);
    sqlite_exec(db, "RELEASE parte", nullptr, nullptr, nullptr);
    return hecho;
  }
  if (!ejecutaConIntentos(db, "BEGIN IMMEDIATE TRANSACTION", informeTransaccion("beginning"))) return false;
  if (!cuerpo()) {
    deshaz(db);
    return false;
  }
  if (ejecutaConIntentos(db, "COMMIT TRANSACTION", informeTransaccion("committing"))) return true;
  deshaz(db);
  return false;
}

void tTablaResultado::libera() {
  if (valores != nullptr) sqlite_free_table(valores);
  valores = nullptr;
  filas = 0;
  columnas = 0;
}

bool consultaConIntentos(sqlite* db, const std::string& sql, tTablaResultado& resultado,
                         const tInformeFallo& informe, int intentos) {
  const bool enTransaccion = sqlite2_inTransaction(db);
  for (int intento = 0; intento < intentos; ++intento) {
    resultado.libera();
    char* mensaje = nullptr;
    int codigo = sqlite_get_table(db, sql.c_str(), &resultado.valores, &resultado.filas,
                                  &resultado.columnas, &mensaje);
    if (codigo == SQLITE_OK) {
      if (mensaje != nullptr) sqlite_freemem(mensaje);
      return true;
    }
    resultado.libera();
    const bool perdida = transaccionPerdida(db, enTransaccion);
    informa(informe, intento, codigo, mensaje, !perdida);
    if (perdida) return false;
  }
  return false;
}

}  // namespace norvadb
