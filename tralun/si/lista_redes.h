// Rows of table redes as the SI pass selects them: the selection owns its
// rows and frees them, on every path.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "db/tRedes.h"

namespace norva_modules {

// Frees a selection as doSelect returns it (null is a no-op).
void borraListaTablas(std::vector<norvadb::tRedes*>* filas);

struct tBorraRedes {
  void operator()(std::vector<norvadb::tRedes*>* filas) const { borraListaTablas(filas); }
};
using tListaRedes = std::unique_ptr<std::vector<norvadb::tRedes*>, tBorraRedes>;

// The numbers of a newline-separated list column, in order; a piece without
// digits, or beyond 32 bits, reads as 0; a missing column is an empty list.
std::vector<long> numerosDeLista(const norvadb::tSqlite2parent* columna);

}  // namespace norva_modules
