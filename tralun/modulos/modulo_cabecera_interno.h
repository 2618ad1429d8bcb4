// Small helpers shared by the source files of the module base class: column
// values as text and numbers, and bus messages built from and read into
// plain bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/tFila.h"
#include "db/tSqlite2parent.h"
#include "libtralun/tralun.h"
#include "sys/integer.h"
#include "tralun/modulos/codigos_bus.h"

namespace norva_modules::interno {

// Per-byte timeout and tries of every request to one module.
using bus::kIntentos;
using bus::kTimeoutMs;

// The column's text; "" when the wrapper is missing or NULL.
inline std::string texto(const norvadb::tSqlite2parent* w) {
  return w != nullptr && w->texto != nullptr ? std::string(w->texto) : std::string();
}

// The column read as a decimal integer; 0 when missing.
inline int64_t entero(const norvadb::tSqlite2parent* w) {
  return w != nullptr && w->texto != nullptr ? sys::parseInteger(w->texto).value_or(0) : 0;
}

// Replaces the column with `valor` and sets its flag unless it already holds
// that text.
template <class W>
void asigna(W*& columna, bool& modificado, const std::string& valor) {
  norvadb::asignaColumna(columna, modificado, norvadb::tSqlite2parent(valor.c_str()));
}

// Replaces the column with a copy of `otra` (absent stays absent), flag clear.
template <class W>
void copia(W*& columna, const norvadb::tSqlite2parent* otra) {
  delete columna;
  columna = otra != nullptr ? new W(*otra) : nullptr;
}

// Data bytes of a received message and their number N (the record always
// holds N bytes from its data index on).
inline const uint8_t* datosRespuesta(const mensaje& m) { return m.bytes + IND_DATOS_MENSAJE; }
inline unsigned int longitudRespuesta(const mensaje& m) { return m[IND_LONGITUD_MENSAJE]; }

}  // namespace norva_modules::interno
