#include "vigil/lectura_filas.h"

#include <cstdlib>

#include "sys/log.h"

namespace norva {

long numeroCelda(const norvadb::tSqlite2parent* celda) {
  if (celda == nullptr || celda->texto == nullptr) return 0;
  return std::strtol(celda->texto, nullptr, 10);
}

double realCelda(const norvadb::tSqlite2parent* celda) {
  if (celda == nullptr || celda->texto == nullptr) return 0;
  return std::strtod(celda->texto, nullptr);
}

std::string textoCelda(const norvadb::tSqlite2parent* celda) {
  return celda != nullptr ? celda->getString() : std::string();
}

void logCheck(int prioridad, const std::string& texto) {
  if (sys::logEnabled(prioridad)) sys::log(prioridad, "doCheck", texto);
}

}  // namespace norva
