// The attempt scheme of every table operation: a statement gets up to three
// attempts; after failed attempt n (counted from 0) its error lines are
// written and the operation sleeps n + 1 seconds (the third failure sleeps
// too, 6 s in all), then tries again or gives up.
#pragma once
#include <functional>
#include <string>

#include "db/sqlite2.h"

namespace norvadb {

constexpr int kIntentos = 3;

// What a failed attempt writes: the first line comes from `texto` (attempt
// number, SQLite result code), then the SQLite message as a second line of
// the same operation. A `simple` report writes the first line without tag and
// operation name, and the SQLite message to perror only.
struct tInformeFallo {
  const char* operacion;
  std::function<std::string(int intento, int codigo)> texto;
  bool simple = false;
};

// Runs `sql` with sqlite_exec in up to kIntentos attempts; true on success.
// Inside a transaction, a failure that made SQLite take the transaction
// back (an I/O error, a full disk) ends the attempts at once (its error lines
// written, no pause): a further attempt would commit the statement alone.
// consultaConIntentos does the same.
bool ejecutaConIntentos(sqlite* db, const std::string& sql, const tInformeFallo& informe);

// Runs `sql` with sqlite_exec once (each row to `fila`), with no pause and no
// error line: for a step that its caller tries again later on its own pace.
// True on success; on failure falloPorBloqueo() tells a lock from a fault.
bool ejecutaUnaVez(sqlite* db, const std::string& sql, sqlite_callback fila = nullptr, void* arg = nullptr);

// Runs `cuerpo` as one transaction: BEGIN IMMEDIATE TRANSACTION in up to kIntentos
// attempts (so the writes inside do not meet another program's lock half
// way), then `cuerpo`, then COMMIT in up to kIntentos attempts. When the
// body fails or the commit does not go through, ROLLBACK: nothing of the
// body stays in the database and the result is false, so the caller keeps
// its rows unsaved and writes them again later. Inside a transaction already
// open on `db`, `cuerpo` runs under a savepoint of it: a failed body leaves
// nothing, a good one is committed (or rolled back) with the outer one.
// Error lines: transaction: Error (code) beginning transaction . Attempt: n
//              transaction: Error (code) committing transaction . Attempt: n
bool transaccionConIntentos(sqlite* db, const std::function<bool()>& cuerpo);

// Whether a transaction is open on `db`: false once a failure made SQLite
// take an open one back (an I/O error, a full disk), so that a caller that
// tries its steps again in rounds of its own stops there instead of running
// them outside the transaction.
bool enTransaccion(sqlite* db);

// Result table of sqlite_get_table, released on destruction.
class tTablaResultado {
 public:
  tTablaResultado() = default;
  ~tTablaResultado() { libera(); }
  tTablaResultado(const tTablaResultado&) = delete;
  tTablaResultado& operator=(const tTablaResultado&) = delete;

  void libera();
  char** valores = nullptr;  // column names, then filas rows of columnas values
  int filas = 0;
  int columnas = 0;
};

// Runs `sql` with sqlite_get_table in up to `intentos` attempts (kIntentos
// unless a table asks for more); true on success, with the rows in
// `resultado`.
bool consultaConIntentos(sqlite* db, const std::string& sql, tTablaResultado& resultado,
                         const tInformeFallo& informe, int intentos = kIntentos);

}  // namespace norvadb
