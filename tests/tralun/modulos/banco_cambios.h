// The bench of the pending parameter changes: a module object of the test
// model whose module on the simulated rack has one parameter, the module and
// configuration databases, and the steps of the parameter-change loop.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bus_modulo.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace modtest {

// A module with one parameter: command 0x10 sets it (unless the module
// ignores it, or that value), and the status answer reports it. Every value
// written is recorded, applied or not.
class ModuloConParametro : public rack::Module {
 public:
  explicit ModuloConParametro(uint32_t direccion) : Module(direccion) {}
  bool aplica = true;
  std::set<int> ignora;           // values it takes without applying them
  uint8_t valor = 0;
  std::vector<uint8_t> escritos;  // the values sent to it, in order
  std::vector<rack::Frame> answer(const rack::Frame& r) override {
    if (r.type == 3 && !r.data.empty() && r.data[0] == 0x10) {
      if (r.data.size() > 1) escritos.push_back(r.data[1]);
      if (aplica && r.data.size() > 1 && ignora.count(r.data[1]) == 0) valor = r.data[1];
      return {reply(r, {0x10})};
    }
    if (r.type == 0) return {reply(r, {valor})};
    return {reply(r, {})};
  }
};

class Cambios : public BusModulo {
 protected:
  void SetUp() override {
    BusModulo::SetUp();
    parametro_ = std::make_shared<ModuloConParametro>(kDireccion);
    rack_->addModule(parametro_);
    objeto_->variablesConocidas = {{"PRU_1", true}, {"TRANSITEMS", true}, {"PRU_2", true}, {"PRU_3", true}};
  }

  void encola(const std::string& id, const std::string& valor, int direccion = kDireccion) {
    base_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) VALUES ('" +
             id + "', " + std::to_string(direccion) + ", '" + valor + "', 0)");
  }

  // The takes of the rows holding `valor` fail until permiteTomar().
  void impideTomar(const std::string& valor) {
    base_->exec("CREATE TRIGGER no_tomar_" + valor + " BEFORE UPDATE ON variableModuloModif WHEN old.valor = '" +
                valor + "' BEGIN SELECT RAISE(ABORT, 'held'); END");
  }
  void permiteTomar() {
    for (const DbRow& r : base_->query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'no_tomar_%'"))
      base_->exec("DROP TRIGGER " + r[0].value_or(""));
  }

  // The pending rows as the parameter-change loop selects them, handed to
  // the module object.
  void tomaPendientes() {
    auto* filas = norvadb::tVariableModuloModif::doSelect(base_->handle(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q",
                                                          "0", "dirTralun, idVariableModuloModif");
    objeto_->cargaListaEnvioParametros(base_->handle(), *filas);
    for (auto* f : *filas) delete f;
    delete filas;
  }

  // One send cycle: the changes to the model, the model's send, the re-read
  // of the module, and the end of the cycle.
  void cicloEnvio() {
    objeto_->cargaVariablesModificadas(base_->handle());
    objeto_->enviaCambios();
    objeto_->procesarStatusPendienteEstado(nullptr, base_->handle(), config_.handle());
    objeto_->finProcesoEnvioVariablesModificadas(base_->handle());
  }

  std::vector<DbRow> cola() {
    return base_->query("SELECT idTipoVariableModulo, dirTralun, valor, leidoControlTralun FROM variableModuloModif "
                     "ORDER BY idVariableModuloModif");
  }

  testsupport::TempRoot root_;
  testsupport::TestDb db_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  testsupport::TestDb config_{testsupport::Schema::Config, root_.path("/db/config.db")};
  std::shared_ptr<ModuloConParametro> parametro_;
  testsupport::TestDb* base_ = &db_;  // the module database the steps use
};

}  // namespace modtest
