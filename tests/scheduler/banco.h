// The scheduler's test bench: a root, a fake clock, the log, the two
// databases of the scheduler and helpers that write schedules and their
// configuration types, with a fixed time zone (Europe/Madrid: daylight
// saving from the last Sunday of March to the last Sunday of October).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "scheduler/acciones.h"
#include "temp_root.h"

namespace schedtest {

// Sets TZ for the life of the object.
class ZonaHoraria {
 public:
  explicit ZonaHoraria(const char* zona) {
    const char* antes = std::getenv("TZ");
    if (antes != nullptr) anterior_ = antes, habia_ = true;
    ::setenv("TZ", zona, 1);
    ::tzset();
  }
  ~ZonaHoraria() {
    if (habia_) ::setenv("TZ", anterior_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string anterior_;
  bool habia_ = false;
};

// Epoch seconds of a local date and time.
inline time_t local(int anio, int mes, int dia, int hora, int minuto, int segundo = 0) {
  struct tm t {};
  t.tm_year = anio - 1900;
  t.tm_mon = mes - 1;
  t.tm_mday = dia;
  t.tm_hour = hora;
  t.tm_min = minuto;
  t.tm_sec = segundo;
  t.tm_isdst = -1;
  return mktime(&t);
}

inline std::string txt(time_t t) { return std::to_string(static_cast<long long>(t)); }

class Banco : public ::testing::Test {
 protected:
  Banco()
      : config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")) {}

  norva::tBasesDatos bases() { return {tralun_.handle(), config_.handle()}; }

  // A schedule row; returns its id.
  int schedule(int idConfTipo, int idTralun, int idTipo, time_t inicio, time_t fin = 0, int repetir = 0,
               int tipoRepeticion = 0, const std::string& param = "1") {
    config_.exec("INSERT INTO schedule (idConfTipo, idTralun, startTime, endTime, repetir, tipoRepeticion, "
                 "paramRepeticion, activa, idTipo) VALUES (" +
                 std::to_string(idConfTipo) + ", " + std::to_string(idTralun) + ", " + txt(inicio) + ", " + txt(fin) +
                 ", " + std::to_string(repetir) + ", " + std::to_string(tipoRepeticion) + ", '" + param + "', 1, " +
                 std::to_string(idTipo) + ")");
    return int(sqlite3_last_insert_rowid(config_.raw()));
  }
  // A configuration type for modules of type `tipoModulo`, of kind `clase`,
  // with its settings (name, value).
  void confTipo(int id, int tipoModulo, int clase, const std::vector<std::pair<std::string, std::string>>& ajustes) {
    config_.exec("INSERT INTO confTipo (idConfTipo, nombre, idTipoModuloTralun, tipoSchedule) VALUES (" +
                 std::to_string(id) + ", 'c', " + std::to_string(tipoModulo) + ", " + std::to_string(clase) + ")");
    for (const auto& a : ajustes)
      config_.exec("INSERT INTO variableModuloConfTipo (idTipoVariableModulo, idConfTipo, valor) VALUES ('" + a.first +
                   "', " + std::to_string(id) + ", '" + a.second + "')");
  }
  void modulo(int idTralun, int tipo) {
    tralun_.exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun) VALUES (" + std::to_string(idTralun) +
                 ", " + std::to_string(idTralun) + ", " + std::to_string(tipo) + ")");
  }
  // The schedule row as the scheduler reads it.
  std::unique_ptr<norvadb::tSchedule> fila(int idSchedule) {
    auto* v = norvadb::tSchedule::doSelect(config_.handle(), " WHERE idSchedule = %Q ",
                                           std::to_string(idSchedule).c_str());
    std::unique_ptr<norvadb::tSchedule> r(v->empty() ? nullptr : v->front());
    delete v;
    return r;
  }
  // Rows of a query as texts joined by "|" (NULL as "-").
  static std::vector<std::string> filas(testsupport::TestDb& db, const std::string& sql) {
    std::vector<std::string> r;
    for (const auto& f : db.query(sql)) {
      std::string s;
      for (size_t i = 0; i < f.size(); ++i) s += (i ? "|" : "") + (f[i] ? *f[i] : std::string("-"));
      r.push_back(s);
    }
    return r;
  }

  testsupport::TempRoot root_;
  ZonaHoraria zona_{"Europe/Madrid"};
  testsupport::FakeClock reloj_{1700000000};
  testsupport::LogCapture log_;
  testsupport::TestDb config_, tralun_;
};

}  // namespace schedtest
