// Reading and setting column values of the rows the headend core handles.
#pragma once
#include <string>

#include "db/tFila.h"
#include "db/tSqlite2parent.h"

namespace norva_modules {

// The column as a decimal integer (strtoll, base 10); `defecto` for a missing
// column or NULL. Trailing characters are ignored.
long long enteroDeColumna(const norvadb::tSqlite2parent* columna, long long defecto = 0);

// Sets an integer column to `valor` (decimal text) and marks it modified,
// only when its text differs.
template <class W>
void asignaEntero(W*& columna, bool& modificado, long valor) {
  norvadb::asignaColumna(columna, modificado, norvadb::tSqlite2int(valor));
}

}  // namespace norva_modules
