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

// Text as strtol reads decimal text; 0 for no digits.
long leeNumero(const std::string& texto);
// A column the same way; 0 for NULL.
inline long leeNumero(const norvadb::tSqlite2parent* columna) {
  return columna == nullptr || columna->texto == nullptr ? 0 : leeNumero(std::string(columna->texto));
}

// The columns of a schedule that the due checks read.
struct tRegla {
  long idSchedule = 0, startTime = 0, endTime = 0, repetir = 0, tipoRepeticion = 0;
  std::string paramRepeticion;  // NULL: ""
};
inline tRegla reglaDe(const norvadb::tSchedule& fila) {
  return {leeNumero(fila.idSchedule), leeNumero(fila.startTime),      leeNumero(fila.endTime),
          leeNumero(fila.repetir),    leeNumero(fila.tipoRepeticion), fila.paramRepeticion != nullptr && fila.paramRepeticion->texto != nullptr ? fila.paramRepeticion->texto : ""};
}

bool necesarioProcesar(const tRegla& regla, const struct tm& now);
bool necesarioProcesarFin(const tRegla& regla, const struct tm& now);
inline bool necesarioProcesar(const norvadb::tSchedule& fila, const struct tm& now) {
  return necesarioProcesar(reglaDe(fila), now);
}
inline bool necesarioProcesarFin(const norvadb::tSchedule& fila, const struct tm& now) {
  return necesarioProcesarFin(reglaDe(fila), now);
}

// Appends the pieces of `texto` split at `separador`; empty pieces only
// with `conVacias`. An empty text or separator appends nothing.
void separaCadena(const std::string& texto, const std::string& separador, std::vector<std::string>& piezas,
                  bool conVacias);

}  // namespace norva
