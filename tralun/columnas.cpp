#include "tralun/columnas.h"

#include <cstdlib>

namespace norva_modules {

long long enteroDeColumna(const norvadb::tSqlite2parent* columna, long long defecto) {
  if (columna == nullptr || columna->texto == nullptr) return defecto;
  return std::strtoll(columna->texto, nullptr, 10);
}

}  // namespace norva_modules
