// How the checkers read the cells of the rows they select, and their log
// lines.
//
// A cell is read as a number with base-10 string-to-long and as a text as
// it is stored; an SQL NULL (an absent wrapper or a wrapper without text)
// reads as 0 and as the empty text.
#pragma once
#include <string>

#include "db/tSqlite2parent.h"

namespace norva {

long numeroCelda(const norvadb::tSqlite2parent* celda);
double realCelda(const norvadb::tSqlite2parent* celda);
std::string textoCelda(const norvadb::tSqlite2parent* celda);

// One line "doCheck: <texto>" at `prioridad`, when that priority is on.
void logCheck(int prioridad, const std::string& texto);

}  // namespace norva
