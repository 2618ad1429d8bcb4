// A receiver object of the test model on the line of a simulated rack, with
// the module and configuration databases, a fake clock and the captured log.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "libtralun/tralun.h"
#include "log_capture.h"
#include "modelo_rvz620_prueba.h"
#include "puerto_en_rack.h"
#include "rack/models/rvz620_module.h"
#include "rack/sim_rack.h"
#include "temp_root.h"

namespace rvztest {

class BancoRvz620 : public ::testing::Test {
 protected:
  static constexpr int kDireccion = 5;
  static constexpr int kTipo = 25;

  void SetUp() override {
    testing::internal::CaptureStdout();
    set_pcap_logfile(nullptr);
    initStats_tralun(0, 1);
    testing::internal::GetCapturedStdout();
    moduloDb_.emplace(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
    configDb_.emplace(testsupport::Schema::Config, root_.path("/db/config.db"));
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    ASSERT_NO_FATAL_FAILURE(testsupport::abrePuertoEnRack(*rack_, puerto_, 9600));
    modulo_ = std::make_shared<rack::models::Rvz620Module>(kDireccion);
    rack_->addModule(modulo_);
    objeto_ = std::make_unique<tRvz620Prueba>(&puerto_, kDireccion, kTipo);
  }

  void TearDown() override {
    objeto_.reset();
    testsupport::cierraPuertoEnRack(puerto_);
    rack_->stop();
  }

  // Identification exchange, handed to the object as the headend does.
  void identifica() {
    mensaje rx{};
    ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, 4, &rx), 1);
    objeto_->cargaIdentificacion(&rx, moduloDb_->handle(), configDb_->handle());
  }
  // A status answer with these data bytes, handed to the object as the
  // state machine does.
  void leeEstado(const std::vector<uint8_t>& datos) {
    modulo_->setStatus(datos);
    mensaje rx{};
    ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, 0, &rx), 1);
    objeto_->cargaEstado(&rx, nullptr);
  }
  // One step of the object's state machine.
  int paso() { return objeto_->enviaSiguienteMensaje(nullptr, moduloDb_->handle(), configDb_->handle()); }

  // Takes a changed variable and runs the send; the send's result.
  int envia(const std::string& nombre, const std::string& valor) {
    EXPECT_TRUE(objeto_->cargaOrden(nombre, valor)) << nombre;
    return objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr);
  }
  std::vector<std::vector<uint8_t>> ordenes() { return modulo_->commands(); }

  testsupport::TempRoot root_;
  std::optional<testsupport::TestDb> moduloDb_;
  std::optional<testsupport::TestDb> configDb_;
  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  std::unique_ptr<rack::SimRack> rack_;
  tPuertoTralun puerto_;
  std::shared_ptr<rack::models::Rvz620Module> modulo_;
  std::unique_ptr<tRvz620Prueba> objeto_;
};

}  // namespace rvztest
