// A module object of the test model on the line of a simulated rack.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "fake_clock.h"
#include "log_capture.h"
#include "modelo_prueba.h"
#include "puerto_en_rack.h"
#include "quiet_stdout.h"
#include "rack/sim_rack.h"

namespace modtest {

// Data bytes of the frames that the module at `direccion` received.
inline std::vector<std::vector<uint8_t>> datosRecibidos(const rack::CannedModule& m) {
  std::vector<std::vector<uint8_t>> out;
  for (const rack::Frame& f : m.requests()) out.push_back(f.data);
  return out;
}

class BusModulo : public ::testing::Test {
 protected:
  static constexpr int kDireccion = 5;

  void SetUp() override {
    testsupport::quietStdout([] { initStats_tralun(0, 1); });
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    ASSERT_NO_FATAL_FAILURE(testsupport::abrePuertoEnRack(*rack_, puerto_, 9600));
    modulo_ = std::make_shared<rack::CannedModule>(kDireccion, 99);
    rack_->addModule(modulo_);
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
  }

  void TearDown() override {
    objeto_.reset();
    testsupport::cierraPuertoEnRack(puerto_);
    rack_->stop();
  }

  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  std::unique_ptr<rack::SimRack> rack_;
  tPuertoTralun puerto_;
  std::shared_ptr<rack::CannedModule> modulo_;
  std::unique_ptr<tModeloPrueba> objeto_;
};

}  // namespace modtest
