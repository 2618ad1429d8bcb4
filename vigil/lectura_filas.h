// How the checkers read the cells of the rows they select, and their log
// lines.
//
// A cell is read as a number with base-10 string-to-long and as a text as
// it is stored; an SQL NULL (an absent wrapper or a wrapper without text)
// reads as 0 and as the empty text. A number outside 32 bits (the board's
// long) reads 0, told once per text with the column's name `columna`.
#pragma once
#include <cstdint>
#include <string>

#include "db/tSqlite2parent.h"

namespace norva {

long numeroCelda(const norvadb::tSqlite2parent* celda, const char* columna);
// The same for a number used in [lowest, highest] (a count up to UINT32_MAX).
int64_t cuentaCelda(const norvadb::tSqlite2parent* celda, const char* columna, int64_t lowest, int64_t highest);
double realCelda(const norvadb::tSqlite2parent* celda);
std::string textoCelda(const norvadb::tSqlite2parent* celda);

// One line "doCheck: <texto>" at `prioridad`, when that priority is on.
void logCheck(int prioridad, const std::string& texto);

}  // namespace norva
