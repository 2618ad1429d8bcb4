/*
 * Turns the cells of selected rows into numbers, reals and texts, an SQL NULL reading 0 or empty,
 * and writes the checkers' log lines under doCheck.
 */
#include "vigil/lectura_filas.h"

#include <cstdint>
#include <cstdlib>

#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

long numeroCelda(const norvadb::tSqlite2parent* celda, const char* columna) {
  // Bounded to 32 bits: a number outside them reads 0.
  return long(cuentaCelda(celda, columna, INT32_MIN, INT32_MAX));
}

int64_t cuentaCelda(const norvadb::tSqlite2parent* celda, const char* columna, int64_t lowest, int64_t highest) {
  if (celda == nullptr || celda->texto == nullptr) return 0;
  return sys::cellNumber("doCheck", columna, celda->texto, lowest, highest, 0);
}

double realCelda(const norvadb::tSqlite2parent* celda) {
  if (celda == nullptr || celda->texto == nullptr) return 0;
  // strtod reads as far as it can; a text with no leading number reads 0.
  return std::strtod(celda->texto, nullptr);
}

std::string textoCelda(const norvadb::tSqlite2parent* celda) {
  return celda != nullptr ? celda->getString() : std::string();
}

void logCheck(int prioridad, const std::string& texto) {
  if (sys::logEnabled(prioridad)) sys::log(prioridad, "doCheck", texto);
}

}  // namespace norva
