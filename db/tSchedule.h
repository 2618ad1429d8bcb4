// Row of table schedule (configuration database).
// Timed schedules, written by the web front end; the scheduler reads the
// active ones every minute, stamps lastExecutionTime and deletes finished
// one-shot schedules.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tSchedule : public tFila<tSchedule> {
 public:
  static constexpr const char* kTabla = "schedule";
  static constexpr size_t kColumnas = 11;

  tSqlite2int* idSchedule = nullptr;  // row id
  tSqlite2int* idConfTipo = nullptr;  // configuration type (for a playlist schedule: the playlist id)
  tSqlite2int* idTralun = nullptr;  // bus address of the module
  tSqlite2int* startTime = nullptr;  // first start, epoch seconds
  tSqlite2int* endTime = nullptr;  // first end, epoch seconds; 0 for none
  tSqlite2int* repetir = nullptr;  // 0: one-shot
  tSqlite2int* tipoRepeticion = nullptr;  // 0 every N days, 1 listed weekdays, 2 day of the month
  tSqlite2int* paramRepeticion = nullptr;  // N, or weekday numbers joined by ","
  tSqlite2int* activa = nullptr;  // 1: active
  tSqlite2int* lastExecutionTime = nullptr;  // time of the last processing, epoch seconds
  tSqlite2int* idTipo = nullptr;  // action type 0 to 5

  bool idScheduleModificado = false;
  bool idConfTipoModificado = false;
  bool idTralunModificado = false;
  bool startTimeModificado = false;
  bool endTimeModificado = false;
  bool repetirModificado = false;
  bool tipoRepeticionModificado = false;
  bool paramRepeticionModificado = false;
  bool activaModificado = false;
  bool lastExecutionTimeModificado = false;
  bool idTipoModificado = false;

  tSchedule() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tSchedule(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tSchedule() { borraColumnas(); }

  // DELETE FROM schedule WHERE idSchedule = %Q
  static bool deleteIdschedule(sqlite* db, const tSqlite2parent* idSchedule) {
    return borraPorClaves(db, "deleteIdschedule", {{"idSchedule", idSchedule}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idSchedule", idSchedule, idScheduleModificado);
    f("idConfTipo", idConfTipo, idConfTipoModificado);
    f("idTralun", idTralun, idTralunModificado);
    f("startTime", startTime, startTimeModificado);
    f("endTime", endTime, endTimeModificado);
    f("repetir", repetir, repetirModificado);
    f("tipoRepeticion", tipoRepeticion, tipoRepeticionModificado);
    f("paramRepeticion", paramRepeticion, paramRepeticionModificado);
    f("activa", activa, activaModificado);
    f("lastExecutionTime", lastExecutionTime, lastExecutionTimeModificado);
    f("idTipo", idTipo, idTipoModificado);
  }
};

extern template class tFila<tSchedule>;

}  // namespace norvadb
