// Reading and setting column values of the rows the headend core handles.
#pragma once
#include <optional>
#include <string>

#include "db/tFila.h"
#include "db/tSqlite2parent.h"

namespace norva_modules {

// The column as a decimal integer (read as sys::parseInteger reads a prefix:
// trailing characters are ignored); `defecto` for a missing column, NULL, a
// text without digits or a value beyond 64 bits.
long long enteroDeColumna(const norvadb::tSqlite2parent* columna, long long defecto = 0);

// The column as a module bus address: the whole text must be a decimal
// integer of 32 bits ("1abc", "1; DROP" or "1e20" are not addresses).
std::optional<int> direccionDeColumna(const norvadb::tSqlite2parent* columna);

// Sets an integer column to `valor` (decimal text) and marks it modified,
// only when its text differs.
template <class W>
void asignaEntero(W*& columna, bool& modificado, long valor) {
  norvadb::asignaColumna(columna, modificado, norvadb::tSqlite2int(valor));
}

}  // namespace norva_modules
