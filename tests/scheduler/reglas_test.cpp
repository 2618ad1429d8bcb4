// Due rules of the schedules, on local times of a zone with daylight saving,
// and the splitter of weekday lists.
#include "scheduler/reglas.h"

#include <gtest/gtest.h>

#include "banco.h"

namespace {

using schedtest::local;
using schedtest::txt;

// One row of the decision table. It holds the schedule's start and end times, repetir, the rule
// type and its parameter text, the moment checked, and the expected answers of the start check and
// the end check.
struct Caso {
  const char* nombre;
  time_t inicio, fin;
  int repetir, tipo;
  const char* param;  // null: NULL
  time_t ahora;
  bool inicioDebido, finDebido;
};

// Builds the schedule from column texts as a database row gives them. The nullptr at index 9 is a
// NULL column, and c.param may also be NULL. The strings i, f, r and t stay alive until the
// constructor returns.
std::unique_ptr<norvadb::tSchedule> fila(const Caso& c) {
  const std::string i = txt(c.inicio), f = txt(c.fin), r = std::to_string(c.repetir), t = std::to_string(c.tipo);
  const char* textos[] = {"9", "1", "5", i.c_str(), f.c_str(), r.c_str(), t.c_str(), c.param, "1", nullptr, "0"};
  return std::make_unique<norvadb::tSchedule>(textos);
}

TEST(SchedulerReglas, DueDecisions) {
  // A zone with daylight saving, so some days have 23 or 25 hours.
  schedtest::ZonaHoraria zona("Europe/Madrid");
  testsupport::LogCapture log;
  // 2024-01-08 is a Monday.
  const time_t lun0830 = local(2024, 1, 8, 8, 30, 42);
  // With every N days, the count of days is the local time elapsed since the start minute, divided
  // by 86400 and truncated. From 29 March 12:00 to 31 March 12:00 only 47 hours pass, giving 1, so
  // the case is not due. 1 April gives 71 h, which is 2, so it is due. 25 to 27 October gives 49
  // h, which is 2, so it is due. Daily across the short day gives 23 h, which is 0, and 0 % 1 ==
  // 0, so it is due. A negative count, as 3 days before the start, is due when it is a multiple of
  // N. With N = 0 or NULL only the first date is due. In a weekday list an unreadable piece reads
  // 0 (Sunday), " 2" reads 2, and empty pieces are skipped. An end falls on the start's rule moved
  // by k, the end's day minus the start's: a Tuesday rule gives a Wednesday end.
  const Caso casos[] = {
      {"one-shot on its date", lun0830, 0, 0, 0, "1", local(2024, 1, 8, 8, 30), true, false},
      {"one-shot: another minute", lun0830, 0, 0, 0, "1", local(2024, 1, 8, 8, 31), false, false},
      {"one-shot: next day", lun0830, 0, 0, 0, "1", local(2024, 1, 9, 8, 30), false, false},
      {"one-shot: same day next month", lun0830, 0, 0, 0, "1", local(2024, 2, 8, 8, 30), false, false},
      {"one-shot: same date next year", lun0830, 0, 0, 0, "1", local(2025, 1, 8, 8, 30), false, false},
      {"every day", lun0830, 0, 1, 0, "1", local(2024, 2, 20, 8, 30), true, false},
      {"every 2 days: day 2", lun0830, 0, 1, 0, "2", local(2024, 1, 10, 8, 30), true, false},
      {"every 2 days: day 1", lun0830, 0, 1, 0, "2", local(2024, 1, 9, 8, 30), false, false},
      {"every 3 days: before the start", lun0830, 0, 1, 0, "3", local(2024, 1, 5, 8, 30), true, false},
      {"every 0 days: first date", lun0830, 0, 1, 0, "0", local(2024, 1, 8, 8, 30), true, false},
      {"every 0 days: later", lun0830, 0, 1, 0, "0", local(2024, 1, 9, 8, 30), false, false},
      {"every NULL days: later", lun0830, 0, 1, 0, nullptr, local(2024, 1, 9, 8, 30), false, false},
      {"weekdays 1,3,5: Wednesday", lun0830, 0, 1, 1, "1,3,5", local(2024, 1, 10, 8, 30), true, false},
      {"weekdays 1,3,5: Tuesday", lun0830, 0, 1, 1, "1,3,5", local(2024, 1, 16, 8, 30), false, false},
      {"weekdays ' 2': Tuesday", lun0830, 0, 1, 1, " 2", local(2024, 1, 16, 8, 30), true, false},
      {"weekdays 'x' reads 0: Sunday", lun0830, 0, 1, 1, "x", local(2024, 1, 14, 8, 30), true, false},
      {"weekdays ',,3': Wednesday", lun0830, 0, 1, 1, ",,3", local(2024, 1, 17, 8, 30), true, false},
      {"weekdays empty", lun0830, 0, 1, 1, "", local(2024, 1, 15, 8, 30), false, false},
      {"day 15 of the month", lun0830, 0, 1, 2, "15", local(2024, 3, 15, 8, 30), true, false},
      {"day 15: the 16th", lun0830, 0, 1, 2, "15", local(2024, 3, 16, 8, 30), false, false},
      {"day 31 in April", lun0830, 0, 1, 2, "31", local(2024, 4, 30, 8, 30), false, false},
      {"unknown rule", lun0830, 0, 1, 7, "1", local(2024, 1, 9, 8, 30), false, false},
      // Ends: Tuesday 10:00 to Wednesday 11:00 (k = 1).
      {"end on its date", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 0, 1, "2", local(2024, 1, 10, 11, 0),
       false, true},
      {"one-shot end: same day next month", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 0, 1, "2",
       local(2024, 2, 10, 11, 0), false, false},
      {"one-shot end: same date next year", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 0, 1, "2",
       local(2025, 1, 10, 11, 0), false, false},
      {"end of weekly Tuesday falls on Wednesday", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 1, "2",
       local(2024, 1, 17, 11, 0), false, true},
      {"end of weekly Tuesday: not on Tuesday", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 1, "2",
       local(2024, 1, 16, 11, 0), false, false},
      {"end of day 9 falls on day 10", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 2, "9",
       local(2024, 2, 10, 11, 0), false, true},
      {"end every 3 days from the end's date", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 0, "3",
       local(2024, 1, 13, 11, 0), false, true},
      {"end every 3 days: from the start's date", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 0, "3",
       local(2024, 1, 12, 11, 0), false, false},
      {"end every 0 days: later", local(2024, 1, 9, 10, 0), local(2024, 1, 10, 11, 0), 1, 0, "0",
       local(2024, 1, 11, 11, 0), false, false},
      // Daylight saving starts 2024-03-31 and ends 2024-10-27: T - S0 is an
      // hour short or long of whole days, and the division truncates.
      {"every 2 days across the short day", local(2024, 3, 29, 12, 0), 0, 1, 0, "2", local(2024, 3, 31, 12, 0), false,
       false},
      {"every 2 days: the day after the short day", local(2024, 3, 29, 12, 0), 0, 1, 0, "2",
       local(2024, 4, 1, 12, 0), true, false},
      {"every 2 days across the long day", local(2024, 10, 25, 12, 0), 0, 1, 0, "2", local(2024, 10, 27, 12, 0), true,
       false},
      {"daily across the short day", local(2024, 3, 30, 12, 0), 0, 1, 0, "1", local(2024, 3, 31, 12, 0), true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto f = fila(c);
    struct tm ahora {};
    // The rules look at broken-down local time, not at the time_t value.
    localtime_r(&c.ahora, &ahora);
    EXPECT_EQ(norva::necesarioProcesar(*f, ahora), c.inicioDebido);
    EXPECT_EQ(norva::necesarioProcesarFin(*f, ahora), c.finDebido);
  }
  // The unknown type is logged only by the start check, in the case whose minute matched.
  EXPECT_TRUE(log.has("necesarioProcesar: Reception type 7 of schedule 9 unknown"));
}

// The splitter appends to the vector it is given without clearing it, which is why every result
// keeps the leading "antes". With conVacias the empty pieces stay, including a trailing one after
// a final separator. An empty text or an empty separator adds nothing, and a separator may be
// longer than one character.
TEST(SchedulerReglas, SplitsLists) {
  struct {
    const char* texto;
    const char* separador;
    bool conVacias;
    std::vector<std::string> piezas;
  } casos[] = {
      {"1,3,5", ",", false, {"1", "3", "5"}}, {",,3", ",", false, {"3"}},     {",,3", ",", true, {"", "", "3"}},
      {"7/", "/", true, {"7", ""}},            {"12/1", "/", false, {"12", "1"}}, {"abc", ",", false, {"abc"}},
      {"", ",", true, {}},                     {"a,b", "", true, {}},          {"a--b--", "--", true, {"a", "b", ""}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    std::vector<std::string> piezas{"antes"};
    norva::separaCadena(c.texto, c.separador, piezas, c.conVacias);
    std::vector<std::string> esperado{"antes"};
    esperado.insert(esperado.end(), c.piezas.begin(), c.piezas.end());
    EXPECT_EQ(piezas, esperado);
  }
}

}  // namespace
