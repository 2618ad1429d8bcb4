// The due rules swept day by day and minute by minute: every remainder of
// "every N days" (before and after the first date), every weekday of the
// weekday lists, every day of the month of every month of a year, the end's
// shift by the days from the start, and the values of repetir and of the
// rule that mean "repeating" and "unknown". In UTC, so that every day has
// 86400 seconds; the zone with daylight saving is in reglas_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "banco.h"
#include "log_capture.h"
#include "scheduler/reglas.h"
#include "standin/recording_standin.h"

namespace {

using norva::tRegla;
using schedtest::local;

constexpr long kDia = 86400;

struct tm desglose(time_t t) {
  struct tm r {};
  localtime_r(&t, &r);
  return r;
}

bool inicio(const tRegla& r, time_t ahora) { return norva::necesarioProcesar(r, desglose(ahora)); }
bool fin(const tRegla& r, time_t ahora) { return norva::necesarioProcesarFin(r, desglose(ahora)); }

tRegla regla(time_t start, time_t end, long repetir, long tipo, const std::string& param) {
  tRegla r;
  r.idSchedule = 4;
  r.startTime = long(start);
  r.endTime = long(end);
  r.repetir = repetir;
  r.tipoRepeticion = tipo;
  r.paramRepeticion = param;
  return r;
}

class SchedulerTablas : public ::testing::Test {
 protected:
  schedtest::ZonaHoraria zona_{"UTC"};
  testsupport::LogCapture log_;
  // Sunday 2024-03-10, 08:30:42: the seconds of a start are ignored.
  const time_t s_ = local(2024, 3, 10, 8, 30, 42);
  const time_t s0_ = local(2024, 3, 10, 8, 30, 0);
};

// Every N days: due on day d from the start's date when d is a multiple of N
// (negative d too); never in another minute of the day.
TEST_F(SchedulerTablas, EveryNDaysOnEveryDayAroundTheStart) {
  for (const long n : {1L, 2L, 3L, 7L, -2L}) {
    const tRegla r = regla(s_, 0, 1, 0, std::to_string(n));
    for (long d = -30; d <= 60; ++d) {
      SCOPED_TRACE("N " + std::to_string(n) + ", day " + std::to_string(d));
      const time_t t = s0_ + d * kDia;
      EXPECT_EQ(inicio(r, t), d % n == 0);
      EXPECT_EQ(inicio(r, t + 59), d >= 0 ? d % n == 0 : (d + 1) % n == 0)  // T - S0 truncated toward zero
          << "late in the minute";
      for (const long otro : {-3600L, -60L, 60L, 3600L}) EXPECT_FALSE(inicio(r, t + otro)) << otro;
      EXPECT_FALSE(fin(r, t));  // no end
    }
  }
  // A one-shot schedule, and N = 0: the first date only.
  for (const tRegla& r : {regla(s_, 0, 0, 0, "1"), regla(s_, 0, 1, 0, "0"), regla(s_, 0, 1, 0, "")})
    for (long d = -10; d <= 10; ++d) EXPECT_EQ(inicio(r, s0_ + d * kDia), d == 0) << d;
}

// Listed weekdays, 0 Sunday to 6 Saturday: every list against every day of
// two weeks; the first date (a Sunday) is due whatever the list.
TEST_F(SchedulerTablas, WeekdayListsOnEveryWeekday) {
  const struct {
    const char* lista;
    std::set<int> dias;
  } casos[] = {
      {"0", {0}},       {"1", {1}},          {"2", {2}},       {"3", {3}},         {"4", {4}},
      {"5", {5}},       {"6", {6}},          {"7", {}},        {"-1", {}},         {"0,6", {0, 6}},
      {"6,0", {0, 6}},  {"1,3,5", {1, 3, 5}}, {"2,4", {2, 4}},  {"1,2,3,4,5", {1, 2, 3, 4, 5}},
      {"", {}},         {",", {}},           {"x", {0}},       {"3x", {3}},        {" 4", {4}},
  };
  for (const auto& c : casos) {
    const tRegla r = regla(s_, 0, 1, 1, c.lista);
    for (long d = -7; d <= 13; ++d) {
      SCOPED_TRACE(std::string("list '") + c.lista + "', day " + std::to_string(d));
      const time_t t = s0_ + d * kDia;
      const int wday = desglose(t).tm_wday;
      EXPECT_EQ(inicio(r, t), d == 0 || c.dias.count(wday) == 1);
      EXPECT_FALSE(inicio(r, t + 60));
    }
  }
}

// Day N of the month: every N from 0 to 32 against every day of 2024 (a
// leap year); day 31 falls in seven months, day 30 in eleven, 29 in twelve.
TEST_F(SchedulerTablas, DayOfTheMonthOnEveryDayOfAYear) {
  const time_t primero = local(2024, 1, 1, 8, 30);
  for (long n = 0; n <= 32; ++n) {
    const tRegla r = regla(s_, 0, 1, 2, std::to_string(n));
    int veces = 0;
    for (long d = 0; d < 366; ++d) {
      const time_t t = primero + d * kDia;
      const bool esperado = t == s0_ || desglose(t).tm_mday == n;
      const bool debido = inicio(r, t);
      EXPECT_EQ(debido, esperado) << "N " << n << ", day " << d;
      veces += debido && desglose(t).tm_mday == n;
    }
    const int meses = n == 0 || n == 32 ? 0 : n == 31 ? 7 : n == 30 ? 11 : 12;
    EXPECT_EQ(veces, meses) << "N " << n;
  }
}

// The end: on its own date, and when repeating by the same rules moved by
// k, the end's day of the month minus the start's, without wrapping.
TEST_F(SchedulerTablas, EndShiftedByTheDaysFromTheStart) {
  for (const long k : {0L, 1L, 2L, 5L}) {
    const time_t e = local(2024, 3, 10 + int(k), 11, 15, 9);
    const time_t e0 = local(2024, 3, 10 + int(k), 11, 15, 0);
    for (const long p : {0L, 1L, 2L, 3L, 4L, 5L, 6L}) {
      const tRegla semanal = regla(s_, e, 1, 1, std::to_string(p));
      const tRegla mensual = regla(s_, e, 1, 2, std::to_string(p + 10));
      for (long d = -14; d <= 40; ++d) {
        SCOPED_TRACE("k " + std::to_string(k) + ", piece " + std::to_string(p) + ", day " + std::to_string(d));
        const time_t t = e0 + d * kDia;
        const struct tm a = desglose(t);
        EXPECT_EQ(fin(semanal, t), d == 0 || a.tm_wday == p + k);
        EXPECT_EQ(fin(mensual, t), d == 0 || a.tm_mday == p + 10 + k);
        EXPECT_FALSE(fin(semanal, t + 60));
        EXPECT_FALSE(fin(semanal, t - 3600));
      }
    }
    // Every 3 days counts from the end's own date.
    const tRegla cada3 = regla(s_, e, 1, 0, "3");
    for (long d = -10; d <= 20; ++d) EXPECT_EQ(fin(cada3, e0 + d * kDia), d % 3 == 0) << "k " << k << ", day " << d;
    // A one-shot end: its own date only.
    const tRegla unaVez = regla(s_, e, 0, 1, "0,1,2,3,4,5,6");
    for (long d = -10; d <= 10; ++d) EXPECT_EQ(fin(unaVez, e0 + d * kDia), d == 0) << "k " << k << ", day " << d;
  }
  // No end.
  for (long d = -3; d <= 3; ++d) EXPECT_FALSE(fin(regla(s_, 0, 1, 1, "0,1,2,3,4,5,6"), s0_ + d * kDia));
}

// Any repetir other than 0 repeats; any rule other than 0, 1 and 2 is
// unknown: logged in each matching minute by the check that met it, due on
// the first date only.
TEST_F(SchedulerTablas, RepeatingValuesAndUnknownRules) {
  for (const long repetir : {1L, 2L, -1L, 100L}) {
    const tRegla r = regla(s_, 0, repetir, 0, "1");
    EXPECT_TRUE(inicio(r, s0_ + 5 * kDia)) << repetir;
  }
  for (const long tipo : {-1L, 3L, 4L, 99L}) {
    SCOPED_TRACE(tipo);
    log_.clear();
    const time_t e = local(2024, 3, 11, 11, 15);
    const tRegla r = regla(s_, e, 1, tipo, "0,1,2,3,4,5,6");
    EXPECT_TRUE(inicio(r, s0_));
    EXPECT_TRUE(fin(r, e));
    EXPECT_TRUE(log_.lines().empty());
    for (long d = 1; d <= 7; ++d) {
      EXPECT_FALSE(inicio(r, s0_ + d * kDia));
      EXPECT_FALSE(fin(r, e + d * kDia));
      EXPECT_FALSE(inicio(r, s0_ + d * kDia + 60));
    }
    const std::string texto = "Reception type " + std::to_string(tipo) + " of schedule 4 unknown";
    EXPECT_EQ(log_.count("necesarioProcesar: " + texto), 7u) << log_.dump();
    EXPECT_EQ(log_.count("necesarioProcesarFin: " + texto), 7u) << log_.dump();
    EXPECT_EQ(log_.lines().size(), 14u);
  }
}

class SchedulerTiposTabla : public schedtest::Banco {
 protected:
  bool inicio(int id) { return norva::procesaSchedule(bases(), *fila(id)); }
  const time_t t0_ = local(2024, 1, 8, 8, 30);
};

// Every schedule type with neither configuration type nor module, and with a
// configuration type made for another module type: types 3 and 4 need
// neither; 0, 2 and 5 refuse the other module type; 1 and the unknown types
// take it (an unknown type is logged and counts as done).
TEST_F(SchedulerTiposTabla, WhatEveryTypeNeeds) {
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  testsupport::RecordingStandin reboot(root_, "/sbin/reboot");
  modulo(7, 21);
  confTipo(3, 22, 1, {{"msj_osd", "1"}});
  const struct {
    int tipo;
    bool sinNada, otroModelo;  // results: no confTipo nor module; a confTipo for type 22 on a module of type 21
  } casos[] = {
      {0, false, false}, {1, false, true}, {2, false, false}, {3, true, true},
      {4, true, true},   {5, false, false}, {6, false, true}, {-1, false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("idTipo " + std::to_string(c.tipo));
    const bool preparacion = c.tipo != 3 && c.tipo != 4;
    const bool compruebaModelo = c.tipo == 0 || c.tipo == 2 || c.tipo == 5;
    log_.clear();
    const int sinNada = schedule(9, 8, c.tipo, t0_);
    EXPECT_EQ(inicio(sinNada), c.sinNada);
    EXPECT_EQ(log_.has("procesaSchedule: Can not find confTipo 9 associated with the schedule"), preparacion)
        << log_.dump();
    log_.clear();
    const int otro = schedule(3, 7, c.tipo, t0_);
    EXPECT_EQ(inicio(otro), c.otroModelo);
    EXPECT_EQ(log_.has("procesaSchedule: The model associated with confTipo (22) does not match the model of the "
                       "module schedule ( 21)"),
              compruebaModelo)
        << log_.dump();
    EXPECT_EQ(log_.has("procesaSchedule: Reception type " + std::to_string(c.tipo) + " of schedule " +
                       std::to_string(otro) + " unknown"),
              c.tipo < 0 || c.tipo > 5)
        << log_.dump();
  }
  // Only the OSD type wrote; the refused ones queued nothing.
  EXPECT_EQ(filas(config_, "SELECT nombre, valor FROM configuracion"), (std::vector<std::string>{"msj_osd|7/1"}));
  EXPECT_TRUE(filas(tralun_, "SELECT * FROM variableModuloModif").empty());
  EXPECT_TRUE(filas(tralun_, "SELECT * FROM ordenActfirmware").empty());
  EXPECT_EQ(reboot.runs().size(), 2u);
}

}  // namespace
