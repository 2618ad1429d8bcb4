// The row scheme shared by every table.
//
// A row class R (for example tModulo for table "modulo") derives from
// tFila<R> and declares, in this order:
//  - one public pointer per column to a heap column value wrapper, in the
//    table's SELECT * order (tSqlite2int* for an integer column,
//    tSqlite2parent* for a text column); a null pointer, like a wrapper
//    without text, is SQL NULL;
//  - one public modified flag per column, named <column>Modificado, in the
//    same order;
//  - kTabla (the table name) and kColumnas (the number of columns);
//  - paraCadaColumna(f), which calls f(name, wrapper pointer, flag) for each
//    column in order; the operations below are built on it.
// Column 0 is always the table's integer row id and the key of update.
//
// Callers read the wrappers directly and may replace one (deleting the old
// one) and set its flag themselves; asignaColumna() does that only when the
// text changes. The row owns its wrappers and deletes them when it is
// destroyed. Rows are not copied.
//
// Operations (each statement gets up to three attempts with pauses of 1, 2
// and 3 s and the error lines of db/errores.h). Values reach the database
// byte for byte: each is quoted once as %Q does, so a quote or a '%' in a
// value is stored as it is.
//  - R::doSelect(db, clause format or null, clause arguments...): a new
//    vector of new rows ("SELECT * FROM <table> " + clause, formatted by
//    sqlite_vmprintf: %Q for values, %q for unquoted text such as ORDER BY
//    lists; the arguments are C texts, a null one giving NULL); empty when
//    the statement fails. The caller deletes every row and the vector. A
//    row is built from the first kColumnas values of its result row, every
//    wrapper present; when the table has fewer columns the rest are NULL
//    (and a line is logged).
//    A row class may declare kIntentosSelect to give its select more than
//    three attempts (the pause after attempt n stays n + 1 s).
//  - R::selecciona(db, leido, clause format or null, arguments...): the same
//    select, with `leido` false when every attempt failed, so a caller can
//    tell a failed read from an empty table.
//  - R::ultimasInsertadas(db, leido, attempts, n, where format, arguments...)
//    (for the row classes' own look-ups of their newest rows): the `n` rows
//    inserted last among those the where clause selects ("" for all), the
//    highest row ids first. Rows are ordered by their id, never by a time
//    they hold: the system clock may have been set back or forward between
//    two inserts. `leido` as in selecciona().
//  - row.insert(db): every column, NULL for a missing one; on success
//    column 0 holds the new row id; true when stored.
//  - row.insert(db, n): the same with the first n columns only; the table
//    gives the others their defaults.
//  - row.update(db): the modified columns, keyed by column 0; flags cleared
//    on success and kept on failure; true without touching the database
//    when no column is modified.
//  - row.update(db, key column, key value): every column but column 0 (the
//    row id) in every row whose key column holds the key value; flags
//    neither read nor cleared.
//  - row.updateModificadas(db, key column, key value): the modified columns
//    other than the key column in every row whose key column holds the key
//    value; flags cleared on success and kept on failure; true without
//    touching the database when no such column is modified.
//  - deletes by key: static operations of each row class.
//  - R::liberaVector(filas): deletes every row of a selection (null
//    entries are skipped) and the vector; a null vector is ignored.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "db/sqlite2.h"
#include "db/tSqlite2parent.h"

namespace norvadb {

class tTablaResultado;
struct tConsultaGuardada;  // db/operaciones.h

// Stores a copy of `nuevo` in `columna` and sets `modificado`, unless the
// column holds a wrapper with the same text (through getString: NULL and ""
// are the same text). A missing wrapper is always replaced and marked.
template <class W>
void asignaColumna(W*& columna, bool& modificado, const tSqlite2parent& nuevo) {
  if (columna != nullptr && columna->getString() == nuevo.getString()) return;
  delete columna;
  columna = new W(nuevo);
  modificado = true;
}

template <class R>
class tFila {
 public:
  static std::vector<R*>* doSelect(sqlite* db, const char* clausula = nullptr, ...);
  static std::vector<R*>* selecciona(sqlite* db, bool& leido, const char* clausula, ...);
  // doSelect that does not run again while `guardada` shows nothing it
  // reads can have changed (db/operaciones.h); the same rows either way.
  static std::vector<R*>* doSelectGuardado(tConsultaGuardada& guardada, sqlite* db, const char* clausula, ...);
  static void liberaVector(std::vector<R*>* filas) {
    if (filas == nullptr) return;
    for (R* f : *filas) delete f;
    delete filas;
  }
  bool insert(sqlite* db);
  bool insert(sqlite* db, size_t columnas);
  bool update(sqlite* db);
  bool update(sqlite* db, const char* columnaClave, const char* valorClave);
  bool updateModificadas(sqlite* db, const char* columnaClave, const char* valorClave);

  tFila(const tFila&) = delete;
  tFila& operator=(const tFila&) = delete;

 protected:
  tFila() = default;
  ~tFila() = default;

  // Gives the first `n` columns a new wrapper holding textos[i] (null: NULL)
  // and the other columns a wrapper without text; flags stay clear.
  void cargaTextos(const char* const* textos, size_t n);
  // Deletes every wrapper (the row's destructor calls it).
  void borraColumnas();

  static std::vector<R*>* ultimasInsertadas(sqlite* db, bool& leido, int intentos, size_t n, const char* donde, ...);

  // "DELETE FROM <table>" with " WHERE k = %Q" and " and k = %Q" per key.
  static bool borraPorClaves(sqlite* db, const char* operacion,
                             std::initializer_list<std::pair<const char*, const tSqlite2parent*>> claves);
  // "DELETE FROM <table>" (operation deleteAll).
  static bool borraTodas(sqlite* db);

 private:
  static std::vector<R*>* seleccionaV(sqlite* db, bool& leido, const char* clausula, va_list args);
  static std::vector<R*>* construyeFilas(const tTablaResultado& resultado);
  R& fila() { return static_cast<R&>(*this); }
};

}  // namespace norvadb
