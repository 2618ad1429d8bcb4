// A transmodulator object on the line of a simulated rack, with the module
// and configuration databases, a fake clock and the captured log; and answer
// records built from data bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "libtralun/tralun.h"
#include "log_capture.h"
#include "puerto_en_rack.h"
#include "rack/models/morvel_module.h"
#include "rack/sim_rack.h"
#include "temp_root.h"
#include "tralun/modelos/morvel/morvel_modelos.h"
#include "tralun/modelos/morvel/registro_morvel.h"

namespace morveltest {

using Bytes = std::vector<uint8_t>;

// An answer record with `datos` from byte 6 on; stale 0xEE bytes after them.
inline mensaje respuesta(const Bytes& datos) {
  mensaje m{};
  std::memset(m.bytes, 0xEE, sizeof m.bytes);
  m.bytes[5] = uint8_t(datos.size());
  std::memcpy(m.bytes + 6, datos.data(), datos.size());
  return m;
}

class BancoMorvel : public ::testing::Test {
 protected:
  static constexpr int kDireccion = 5;
  static constexpr int kTipo = 21;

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
    modulo_ = std::make_shared<rack::models::MorvelModule>(kDireccion);
    rack_->addModule(modulo_);
    crea<norva_modules::tKEL>();
  }

  void TearDown() override {
    objeto_.reset();
    testsupport::cierraPuertoEnRack(puerto_);
    rack_->stop();
  }

  template <class T>
  void crea() {
    objeto_ = std::make_unique<T>(&puerto_, kDireccion, kTipo);
  }
  void modeloUnidad(const std::string& modelo) {
    configDb_->exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', '" + modelo + "')");
  }
  // Answers handed to the object as the state machine does.
  void identificacion(const Bytes& d) {
    mensaje m = respuesta(d);
    testing::internal::CaptureStderr();
    objeto_->cargaIdentificacion(&m, moduloDb_->handle(), configDb_->handle());
    avisos_ = testing::internal::GetCapturedStderr();
  }
  void estado(const Bytes& d) {
    mensaje m = respuesta(d);
    testing::internal::CaptureStderr();
    objeto_->cargaEstado(&m, configDb_->handle());
    avisos_ = testing::internal::GetCapturedStderr();
  }
  void configuracion(const Bytes& d) {
    mensaje m = respuesta(d);
    testing::internal::CaptureStderr();
    objeto_->cargaConfiguracion(&m);
    avisos_ = testing::internal::GetCapturedStderr();
  }
  std::string variable(const std::string& id) { return objeto_->getValorVariable(id); }
  std::string alias(const std::string& id) {
    const norva_modules::tVariableRegistro* v = objeto_->getVariable(id);
    return v == nullptr || v->alias == nullptr ? "" : v->alias;
  }
  // One step of the object's state machine.
  int paso() { return objeto_->enviaSiguienteMensaje(nullptr, moduloDb_->handle(), configDb_->handle()); }

  testsupport::TempRoot root_;
  std::optional<testsupport::TestDb> moduloDb_;
  std::optional<testsupport::TestDb> configDb_;
  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  std::unique_ptr<rack::SimRack> rack_;
  tPuertoTralun puerto_;
  std::shared_ptr<rack::models::MorvelModule> modulo_;
  std::unique_ptr<norva_modules::tMorvel> objeto_;
  std::string avisos_;  // the error stream of the last answer
};

}  // namespace morveltest
