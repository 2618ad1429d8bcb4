// The three test databases for the service checkers, a fake clock and the
// captured log; rows are written through the raw connection.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "temp_root.h"
#include "vigil/servicechecker.h"

namespace vigiltest {

// A SQL literal: NULL for a null text.
inline std::string sql(const char* v) { return v == nullptr ? "NULL" : "'" + std::string(v) + "'"; }

class BancoCheckers : public ::testing::Test {
 protected:
  BancoCheckers()
      : config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")) {}

  // Gives the checker the test databases.
  template <class C>
  C& prepara(C& c) {
    c.asignaBasesDatos(tralun_.handle(), status_.handle(), config_.handle());
    return c;
  }
  void variable(const char* tipo, int dir, const char* valor, const char* alias = "") {
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES (" + sql(tipo) +
                 ", " + std::to_string(dir) + ", " + sql(valor) + ", " + sql(alias) + ")");
  }
  // A module row: address, alarm word, detailed status, type code, model id.
  void modulo(int dir, const char* alarmas = "0", const char* status = "0", int tipo = 8, int modelo = 0,
              const char* envios = "0", const char* fallos = "0") {
    tralun_.exec("INSERT INTO modulo (idModulo, idTralun, alarmas, statusDetallado, idTipoModuloTralun, idModelo, "
                 "intentosEnvioRealizadosTralunUltimoPeriodo, intentosEnvioFallidosTralunUltimoPeriodo) VALUES (" +
                 std::to_string(dir) + ", " + std::to_string(dir) + ", " + sql(alarmas) + ", " + sql(status) + ", " +
                 std::to_string(tipo) + ", " + std::to_string(modelo) + ", " + sql(envios) + ", " + sql(fallos) +
                 ")");
  }
  void lectura(long time, int dir, const char* nivelLoop, int digital = 0, const char* temperatura = "50") {
    status_.exec("INSERT INTO siglevel (time, dirTralun, digital, nivelLoop, temperatura) VALUES (" +
                 std::to_string(time) + ", " + std::to_string(dir) + ", " + std::to_string(digital) + ", " +
                 sql(nivelLoop) + ", " + sql(temperatura) + ")");
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_{1700000000};
  testsupport::LogCapture log_;
  testsupport::TestDb config_, status_, tralun_;
};

}  // namespace vigiltest
