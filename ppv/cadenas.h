// Configuration rows of the form "<bus address>/<value>", one row per key
// and module, and the splitter they are read with.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite2.h"

namespace norva {

// Splits `texto` at any of the characters of `separadores`: runs of
// separators count as one and no part is empty ("/12/5/" and "12//5" give
// 12 and 5). The parts are appended to `partes`.
void separaCadena(const std::string& texto, std::vector<std::string>& partes, const std::string& separadores);

// strtol in base 10 (text that is no number reads 0) of a value of
// `nombre` (a key or column), within the board's 32-bit long: beyond, 0 and
// one log line per text.
long aEntero(const std::string& texto, const std::string& nombre);

// The rows of configuration key `clave` (WHERE nombre LIKE the key) whose
// value splits at "/" into exactly two parts, as (address, value) in the
// order the database returns them; a row whose address does not fit 32 bits
// is left out, with one log line. `leido` false when the rows could not be
// read (no handle, or every attempt failed).
std::vector<std::pair<long, std::string>> filasPorDireccion(sqlite* config, const char* clave, bool& leido);
std::vector<std::pair<long, std::string>> filasPorDireccion(sqlite* config, const char* clave);

// The values of every row of `clave`, in the database's order.
std::vector<std::string> valoresClave(sqlite* config, const char* clave);

// Address → integer value of every row of `clave`; a later row for the same
// address replaces an earlier one.
std::map<long, long> mapaPorDireccion(sqlite* config, const char* clave, bool& leido);

}  // namespace norva
