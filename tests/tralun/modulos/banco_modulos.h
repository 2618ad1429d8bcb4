// Test bench of the module objects: a simulated rack on a pseudo-terminal
// with the bus port opened on it, the module and configuration databases, a
// fake clock (sleeps are recorded, not waited) and the captured log.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "libtralun/tralun.h"
#include "log_capture.h"
#include "puerto_en_rack.h"
#include "quiet_stdout.h"
#include "rack/sim_rack.h"
#include "temp_root.h"

namespace banco {

class BancoModulos : public ::testing::Test {
 protected:
  void SetUp() override {
    // The per-byte waits of the bus run 20 times faster: a silent module
    // costs a fraction of a second instead of 6 s per request.
    ::setenv("HEADEND_TIME_SCALE", "20", 1);
    testsupport::quietStdout([] {
      set_pcap_logfile(nullptr);
      initStats_tralun(0, 1);
    });
    moduloDb_.emplace(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
    configDb_.emplace(testsupport::Schema::Config, root_.path("/db/config.db"));
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    ASSERT_NO_FATAL_FAILURE(testsupport::abrePuertoEnRack(*rack_, puerto_, 19200));
    clock_.emplace(1700000000);
  }

  void TearDown() override {
    clock_.reset();
    testsupport::cierraPuertoEnRack(puerto_);
    rack_.reset();
  }

  // The unit model in the configuration database.
  void modeloUnidad(const std::string& modelo) {
    configDb_->exec("DELETE FROM configuracion WHERE nombre = 'siglevelctl_modelolector'");
    configDb_->exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', '" + modelo +
                    "')");
  }

  // A pending change as another program queues it.
  void encola(int dir, const std::string& id, const std::string& valor) {
    moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                    "leidoControlTralun) VALUES ('" + id + "', " + std::to_string(dir) + ", '" + valor + "', 0)");
  }

  // Value of a module variable in table variableModulo ("<none>" when missing).
  std::string valorEnTabla(int dir, const std::string& id) {
    auto filas = moduloDb_->query("SELECT valor FROM variableModulo WHERE dirTralun = " + std::to_string(dir) +
                                  " AND idTipoVariableModulo = '" + id + "'");
    if (filas.empty() || filas[0].empty() || !filas[0][0]) return "<none>";
    return *filas[0][0];
  }
  std::string aliasEnTabla(int dir, const std::string& id) {
    auto filas = moduloDb_->query("SELECT alias FROM variableModulo WHERE dirTralun = " + std::to_string(dir) +
                                  " AND idTipoVariableModulo = '" + id + "'");
    if (filas.empty() || filas[0].empty() || !filas[0][0]) return "<none>";
    return *filas[0][0];
  }
  size_t cuenta(const std::string& sql) { return moduloDb_->query(sql).size(); }

  sqlite* mdb() { return moduloDb_->handle(); }
  sqlite* cdb() { return configDb_->handle(); }

  testsupport::TempRoot root_;
  std::optional<testsupport::TestDb> moduloDb_;
  std::optional<testsupport::TestDb> configDb_;
  std::unique_ptr<rack::SimRack> rack_;
  tPuertoTralun puerto_;
  std::optional<testsupport::FakeClock> clock_;
  testsupport::LogCapture log_;
};

}  // namespace banco
