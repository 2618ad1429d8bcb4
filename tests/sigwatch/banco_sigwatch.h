// The RF level controller's state on three test databases and a fake clock.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "sigwatch/contexto.h"
#include "sys/clock.h"
#include "temp_root.h"

namespace banco {

class Sigwatch : public ::testing::Test {
 protected:
  Sigwatch()
      : tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")) {
    sw_.tralunDb = tralun_.handle();
    sw_.configDb = config_.handle();
    sw_.statusDb = status_.handle();
  }

  // A module variable as the main daemon stores it.
  void variable(int dir, const std::string& tipo, const std::string& valor, const std::string& alias) {
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('" + tipo +
                 "', " + std::to_string(dir) + ", '" + valor + "', '" + alias + "')");
  }
  void atte(int dir, int valor, const std::string& tipo = "KOP_12") {
    tralun_.exec("DELETE FROM variableModulo WHERE dirTralun = " + std::to_string(dir) + " AND alias = 'atte'");
    variable(dir, tipo, std::to_string(valor), "atte");
  }
  // The changes queued, as "address:type=value" in row order.
  std::vector<std::string> cambios() {
    std::vector<std::string> v;
    for (const auto& r : tralun_.query(
             "SELECT dirTralun, idTipoVariableModulo, valor, leidoControlTralun FROM variableModuloModif "
             "ORDER BY idVariableModuloModif"))
      v.push_back(*r[0] + ":" + *r[1] + "=" + *r[2] + (*r[3] == "0" ? "" : "!"));
    return v;
  }
  // The main daemon takes the queued changes: applied and deleted.
  void aplicaCambios() {
    tralun_.exec(
        "UPDATE variableModulo SET valor = (SELECT m.valor FROM variableModuloModif m WHERE m.dirTralun = "
        "variableModulo.dirTralun AND m.idTipoVariableModulo = variableModulo.idTipoVariableModulo ORDER BY "
        "m.idVariableModuloModif DESC LIMIT 1) WHERE EXISTS (SELECT 1 FROM variableModuloModif m WHERE m.dirTralun = "
        "variableModulo.dirTralun AND m.idTipoVariableModulo = variableModulo.idTipoVariableModulo)");
    tralun_.exec("DELETE FROM variableModuloModif");
  }
  void config(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  std::string paramStatus(const std::string& nombre) {
    auto r = status_.query("SELECT valor FROM paramStatus WHERE nombre = '" + nombre + "'");
    return r.empty() ? "-" : r.size() > 1 ? "several" : r[0][0].value_or("NULL");
  }

  // The program started soon after boot: from here the monotonic reading is
  // `segundos` and moves on with the fake clock (whose sleeps are then not
  // recorded), as the board's does from its boot.
  void monotonicoTrasArranque(uint64_t segundos) {
    const uint64_t origen = reloj_.monotonicMicros() - segundos * 1000000u;
    sys::ClockHooks h;
    h.timeOfDay = [this] {
      struct timeval tv;
      tv.tv_sec = time_t(reloj_.micros() / 1000000u);
      tv.tv_usec = suseconds_t(reloj_.micros() % 1000000u);
      return tv;
    };
    h.monotonic = [this, origen] { return reloj_.monotonicMicros() - origen; };
    h.sleep = [this](uint64_t us) { reloj_.advance((us + 999999u) / 1000000u); };
    sys::setClockHooks(h);
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::TestDb tralun_, config_, status_;
  norva::tSigwatch sw_;
};

}  // namespace banco
