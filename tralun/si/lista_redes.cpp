/*
 * Helpers for the SI pass's selections from table redes: freeing a selection together with its
 * rows, and reading a newline-separated list column as numbers.
 */
#include "tralun/si/lista_redes.h"

#include <cstdlib>

#include "sys/integer.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

// Deletes each row before the vector itself, because the vector owns its rows.
void borraListaTablas(std::vector<norvadb::tRedes*>* filas) {
  if (filas == nullptr) return;
  for (norvadb::tRedes* f : *filas) delete f;
  delete filas;
}

std::vector<long> numerosDeLista(const norvadb::tSqlite2parent* columna) {
  std::vector<long> numeros;
  if (columna == nullptr || columna->texto == nullptr) return numeros;
  std::vector<std::string> piezas;
  tModuloCabecera::tokeniza(columna->texto, piezas, "\n");
  // A piece that does not parse as a 32-bit integer becomes 0, so the result keeps one number per
  // piece.
  for (const std::string& p : piezas) numeros.push_back(sys::parseIntegerAs<int32_t>(p).value_or(0));
  return numeros;
}

}  // namespace norva_modules
