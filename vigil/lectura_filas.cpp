#include "vigil/lectura_filas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/log.h"
#include "vigil/servicechecker.h"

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

bool decodificaBER(const char* texto, double& tasa) {
  if (texto == nullptr) return false;
  const size_t largo = std::strlen(texto);
  if (largo < 6) return false;
  // hexToBytes writes (largo + 1) / 2 bytes.
  std::vector<unsigned char> bytes(largo / 2 + 1, 0);
  hexToBytes(texto, bytes.data(), int(largo));
  tasa = (double(bytes[0]) + double(bytes[1]) / 100.0) * std::pow(10.0, -double(bytes[2]));
  return true;
}

}  // namespace norva
