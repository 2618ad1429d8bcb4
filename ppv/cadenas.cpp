/*
 * Reads configuration rows and turns their text into numbers. filasPorDireccion selects a key's
 * rows, splits each value with separaCadena and keeps the address and value pairs.
 * mapaPorDireccion converts those values with aEntero into a map. valoresClave returns the raw
 * values of keys that carry no address.
 */
#include "ppv/cadenas.h"

#include <cstdint>
#include <optional>

#include "db/tConfiguracion.h"
#include "sys/setting_number.h"

namespace norva {

void separaCadena(const std::string& texto, std::vector<std::string>& partes, const std::string& separadores) {
  std::string::size_type inicio = texto.find_first_not_of(separadores, 0);
  // Each part runs from the first non-separator to the next separator; when no separator follows,
  // the rest of the text is the last part. Earlier entries of `partes` are kept.
  while (inicio != std::string::npos) {
    const std::string::size_type fin = texto.find_first_of(separadores, inicio);
    partes.push_back(texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio));
    if (fin == std::string::npos) break;
    inicio = texto.find_first_not_of(separadores, fin);
  }
}

long aEntero(const std::string& texto, const std::string& nombre) {
  return long(sys::cellNumber("aEntero", nombre, texto.c_str(), INT32_MIN, INT32_MAX, 0));
}

std::vector<std::pair<long, std::string>> filasPorDireccion(sqlite* config, const char* clave) {
  // For callers that do not need to know whether the read failed.
  bool leido = false;
  return filasPorDireccion(config, clave, leido);
}

std::vector<std::pair<long, std::string>> filasPorDireccion(sqlite* config, const char* clave, bool& leido) {
  std::vector<std::pair<long, std::string>> r;
  leido = false;
  if (config == nullptr) return r;
  std::vector<norvadb::tConfiguracion*>* filas =
      norvadb::tConfiguracion::selecciona(config, leido, "WHERE nombre LIKE %Q", clave);
  for (const norvadb::tConfiguracion* f : *filas) {
    std::vector<std::string> partes;
    separaCadena(f->valor != nullptr ? f->valor->getString() : std::string(), partes, "/");
    // "12/5" gives (12, "5"); "12/5/7" (three parts) and "12" (one part) are skipped without a log
    // line.
    if (partes.size() != 2) continue;
    const std::optional<int64_t> dir = sys::cellNumberInRange("filasPorDireccion", std::string(clave) + " address",
                                                              partes[0].c_str(), INT32_MIN, INT32_MAX);
    if (dir) r.emplace_back(long(*dir), partes[1]);
  }
  norvadb::tConfiguracion::liberaVector(filas);
  return r;
}

std::vector<std::string> valoresClave(sqlite* config, const char* clave) {
  std::vector<std::string> r;
  if (config == nullptr) return r;
  // Unlike filasPorDireccion, this select reports no read flag to the caller.
  std::vector<norvadb::tConfiguracion*>* filas = norvadb::tConfiguracion::doSelect(config, "WHERE nombre LIKE %Q", clave);
  for (const norvadb::tConfiguracion* f : *filas) r.push_back(f->valor != nullptr ? f->valor->getString() : std::string());
  norvadb::tConfiguracion::liberaVector(filas);
  return r;
}

std::map<long, long> mapaPorDireccion(sqlite* config, const char* clave, bool& leido) {
  std::map<long, long> m;
  for (const auto& [dir, valor] : filasPorDireccion(config, clave, leido)) m[dir] = aEntero(valor, clave);
  return m;
}

}  // namespace norva
