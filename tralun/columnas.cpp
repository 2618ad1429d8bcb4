/*
 * Reads a column's text as an integer in two ways: a lenient prefix read that falls back to a
 * default, and a strict whole-text 32-bit read for addresses.
 */
#include "tralun/columnas.h"

#include "sys/integer.h"

namespace norva_modules {

long long enteroDeColumna(const norvadb::tSqlite2parent* columna, long long defecto) {
  if (columna == nullptr || columna->texto == nullptr) return defecto;
  return sys::parseInteger(columna->texto).value_or(defecto);
}

std::optional<int> direccionDeColumna(const norvadb::tSqlite2parent* columna) {
  if (columna == nullptr || columna->texto == nullptr) return std::nullopt;
  return sys::parseIntegerAs<int32_t>(columna->texto, sys::IntegerText::Whole);
}

}  // namespace norva_modules
