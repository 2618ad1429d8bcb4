// When a schedule is due: its start (necesarioProcesar) and its end
// (necesarioProcesarFin) in the minute of `now`, the broken-down local time of
// the cycle. Both depend only on the row and on `now`; the time zone of the
// process applies (localtime_r, mktime).
//
// A start is due in the hour and minute of startTime: on its own date, and
// for a repeating schedule (repetir not 0) by its rule (tipoRepeticion): 0
// every N days counted from the start's date, 1 on the listed weekdays
// (paramRepeticion "1,3,5", 0 Sunday), 2 on day N of the month. An end is the
// same for endTime, rule 0 counting from the end's date and rules 1 and 2
// shifted by the days from the start's day of the month to the end's.
// Rule 0 with N = 0 (or no number) is due on its first date only.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "db/tSchedule.h"

namespace norva {

// A column as strtol reads decimal text; 0 for NULL or no digits.
long leeNumero(const norvadb::tSqlite2parent* columna);
long leeNumero(const std::string& texto);

bool necesarioProcesar(const norvadb::tSchedule& fila, const struct tm& now);
bool necesarioProcesarFin(const norvadb::tSchedule& fila, const struct tm& now);

// Appends the pieces of `texto` split at `separador`; empty pieces only
// with `conVacias`. An empty text or separator appends nothing.
void separaCadena(const std::string& texto, const std::string& separador, std::vector<std::string>& piezas,
                  bool conVacias);

}  // namespace norva
