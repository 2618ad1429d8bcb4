// The repetition rules read whole: every listed weekday against every day of
// a week, every day of the month against a whole month, and the same tables
// for the end of a schedule that lies one day after its start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "banco.h"
#include "scheduler/reglas.h"

namespace reglastablas {
namespace {

using schedtest::local;
using schedtest::txt;

std::unique_ptr<norvadb::tSchedule> fila(time_t inicio, time_t fin, int tipo, const std::string& param) {
  const std::string i = txt(inicio), f = txt(fin), t = std::to_string(tipo);
  const char* textos[] = {"9", "1", "5", i.c_str(), f.c_str(), "1", t.c_str(), param.c_str(), "1", nullptr, "0"};
  return std::make_unique<norvadb::tSchedule>(textos);
}

struct tm enLocal(time_t t) {
  struct tm r {};
  localtime_r(&t, &r);
  return r;
}

TEST(ReglasTablas, EveryListedWeekdayAgainstEveryDay) {
  schedtest::ZonaHoraria zona("Europe/Madrid");
  // First date Monday 2024-01-01; the days checked are 2024-02-04 (Sunday)
  // to 2024-02-10 (Saturday), so tm_wday runs 0 to 6.
  const time_t inicio = local(2024, 1, 1, 7, 15);
  for (int listado = 0; listado <= 6; ++listado) {
    const auto f = fila(inicio, 0, 1, std::to_string(listado));
    for (int dia = 0; dia <= 6; ++dia) {
      const struct tm ahora = enLocal(local(2024, 2, 4 + dia, 7, 15));
      ASSERT_EQ(ahora.tm_wday, dia);
      EXPECT_EQ(norva::necesarioProcesar(*f, ahora), listado == dia) << "listed " << listado << ", day " << dia;
    }
  }
  // The whole week listed fires every day; another minute never.
  const auto todos = fila(inicio, 0, 1, "0,1,2,3,4,5,6");
  for (int dia = 0; dia <= 6; ++dia) {
    EXPECT_TRUE(norva::necesarioProcesar(*todos, enLocal(local(2024, 2, 4 + dia, 7, 15)))) << dia;
    EXPECT_FALSE(norva::necesarioProcesar(*todos, enLocal(local(2024, 2, 4 + dia, 7, 16)))) << dia;
  }
}

TEST(ReglasTablas, EveryDayOfTheMonthAgainstAWholeMonth) {
  schedtest::ZonaHoraria zona("Europe/Madrid");
  const time_t inicio = local(2023, 12, 20, 21, 5);
  for (int n = 0; n <= 32; ++n) {
    const auto f = fila(inicio, 0, 2, std::to_string(n));
    for (int dia = 1; dia <= 31; ++dia)
      EXPECT_EQ(norva::necesarioProcesar(*f, enLocal(local(2024, 3, dia, 21, 5))), n == dia)
          << "day " << n << ", March " << dia;
  }
}

TEST(ReglasTablas, EndsOneDayAfterTheirStartFollowTheSameTables) {
  schedtest::ZonaHoraria zona("Europe/Madrid");
  // Start Monday 2024-01-01 22:00, end Tuesday 2024-01-02 01:00: k = 1.
  const time_t inicio = local(2024, 1, 1, 22, 0);
  const time_t fin = local(2024, 1, 2, 1, 0);
  for (int listado = 0; listado <= 5; ++listado) {
    const auto f = fila(inicio, fin, 1, std::to_string(listado));
    for (int dia = 0; dia <= 6; ++dia) {
      const struct tm ahora = enLocal(local(2024, 2, 4 + dia, 1, 0));
      EXPECT_EQ(norva::necesarioProcesarFin(*f, ahora), listado + 1 == dia) << "listed " << listado << ", day " << dia;
    }
  }
  for (int n = 1; n <= 30; ++n) {
    const auto f = fila(inicio, fin, 2, std::to_string(n));
    for (int dia = 1; dia <= 31; ++dia)
      EXPECT_EQ(norva::necesarioProcesarFin(*f, enLocal(local(2024, 3, dia, 1, 0))), n + 1 == dia)
          << "day " << n << ", March " << dia;
  }
}

}  // namespace
}  // namespace reglastablas
