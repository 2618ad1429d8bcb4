// Pending parameter changes whose take (the update of their row to '1')
// fails while the other statements pass, as when another program holds the
// module database and lets go between two takes: a change is written to its
// module once, and an older change of a variable never after a newer one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "banco_cambios.h"

namespace modtest {
namespace {

using testsupport::DbRow;

// The test model, refusing one value.
class tModeloRechaza : public tModeloPrueba {
 public:
  using tModeloPrueba::tModeloPrueba;
  std::string rechazado;
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    if (valor == rechazado) {
      cambiosRecibidos.emplace_back(nombre, valor);
      return false;
    }
    return tModeloPrueba::cargaVariableModificadaPlugin(nombre, valor);
  }
};

class CambiosTomaFallida : public Cambios {
 protected:
  void SetUp() override {
    Cambios::SetUp();
    reinicia();
  }

  // A new module object for the module, as after a restart of the daemon.
  void reinicia() {
    auto objeto = std::make_unique<tModeloRechaza>(&puerto_, kDireccion);
    modelo_ = objeto.get();
    objeto->variablesConocidas = {{"PRU_1", true},       {"TRANSITEMS", true}, {"ACCIONTS", true},
                                  {"CHANNEL_MAPPING", true}, {"ZOX9_78", true}};
    objeto_ = std::move(objeto);
  }

  void impideBorrar() {
    base_->exec("CREATE TRIGGER no_borrar BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'held'); END");
  }
  void permiteBorrar() { base_->exec("DROP TRIGGER IF EXISTS no_borrar"); }

  // One pass of the parameter-change loop with its send cycle.
  void paso() {
    testing::internal::CaptureStderr();
    tomaPendientes();
    cicloEnvio();
    testing::internal::GetCapturedStderr();
  }
  // A pass whose send cycle ends before its confirmation and deletes.
  void pasoSinFin() {
    testing::internal::CaptureStderr();
    tomaPendientes();
    objeto_->cargaVariablesModificadas(base_->handle());
    objeto_->enviaCambios();
    testing::internal::GetCapturedStderr();
  }

  tModeloRechaza* modelo_ = nullptr;
  std::optional<testsupport::TestDb> otra_;
};

// Two changes of one variable, A (value 1, row 1) then B (value 2, row 2),
// queued together; the takes of the rows holding the values of `fallan`
// fail from the first pass until the case lets them pass.
TEST_F(CambiosTomaFallida, AnOlderChangeNeverReachesTheModuleAfterANewerOneNorAChangeTwice) {
  const DbRow aTomada{"PRU_1", "5", "1", "1"}, bTomada{"PRU_1", "5", "2", "1"};
  // The first pass under the fault, then `pasos` more without it.
  auto fallaLaPrimera = [&](int pasos) {
    paso();
    permiteTomar();
    for (int i = 0; i < pasos; ++i) paso();
  };
  // The daemon killed after B's send, before its confirmation and delete,
  // and started again once the fault is over.
  auto muereTrasEnviarB = [&] {
    pasoSinFin();
    reinicia();
    permiteTomar();
  };
  struct Caso {
    const char* nombre;
    std::vector<std::string> fallan;
    std::function<void()> pasos;
    int valorFinal;                 // the module's parameter at the end
    std::vector<DbRow> quedan;      // rows left in the queue
    std::vector<uint8_t> escritos;  // values sent to the module, in order
  } casos[] = {
      {"A's take fails, B's passes", {"1"}, [&] { fallaLaPrimera(2); }, 2, {}, {2}},
      {"both takes fail", {"1", "2"}, [&] { fallaLaPrimera(2); }, 2, {}, {2}},
      {"A's take passes, B's fails", {"2"}, [&] { fallaLaPrimera(2); }, 2, {}, {2}},
      {"A's take fails, B refused by the model", {"1"},
       [&] {
         modelo_->rechazado = "2";
         fallaLaPrimera(2);
       },
       0, {}, {}},
      {"A's take fails, B dropped after its attempts", {"1"},
       [&] {
         parametro_->ignora = {2};
         fallaLaPrimera(5);
       },
       0, {}, {2, 2, 2, 2}},
      // B gives up while A is still to be taken: its delete waits for A's
      // take, then removes both.
      {"A's take fails until B is dropped after its attempts", {"1"},
       [&] {
         parametro_->ignora = {2};
         for (int i = 0; i < 8; ++i) paso();
         permiteTomar();
         paso();
         paso();
       },
       0, {}, {2, 2, 2, 2}},
      {"A's take fails, then the delete is refused for a while", {"1"},
       [&] {
         paso();
         permiteTomar();
         impideBorrar();
         paso();
         paso();
         permiteBorrar();
         paso();
       },
       2, {}, {2}},
      {"A's take fails, killed after B is sent, the give-back passes", {"1"},
       [&] {
         muereTrasEnviarB();
         ASSERT_TRUE(norvadb::tVariableModuloModif::devuelveTomadas(base_->handle()));
         paso();
         paso();
       },
       2, {}, {2, 2}},
      {"A's take fails, killed after B is sent, the give-back fails", {"1"},
       [&] {
         muereTrasEnviarB();
         paso();
         paso();
       },
       2, {aTomada, bTomada}, {2}},
      {"A's take fails, killed after B is sent, B alone given back later", {"1"},
       [&] {
         muereTrasEnviarB();
         paso();
         base_->exec("UPDATE variableModuloModif SET leidoControlTralun = '0' WHERE idVariableModuloModif = 2");
         paso();
         paso();
       },
       2, {}, {2, 2}},
      {"A's take fails, then another module database file is taken up", {"1"},
       [&] {
         paso();
         // The new file's first change has A's id and texts: it is its own.
         otra_.emplace(testsupport::Schema::Tralun, root_.path("/db/otra.db"));
         base_ = &*otra_;
         encola("PRU_1", "1");
         objeto_->olvidaBaseDatos();
         paso();
         paso();
       },
       1, {}, {2, 1}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    base_ = &db_;
    permiteTomar();
    permiteBorrar();
    db_.exec("DELETE FROM variableModuloModif");
    otra_.reset();
    reinicia();
    parametro_->valor = 0;
    parametro_->ignora.clear();
    parametro_->escritos.clear();
    encola("PRU_1", "1");
    encola("PRU_1", "2");
    for (const std::string& v : c.fallan) impideTomar(v);
    c.pasos();
    EXPECT_EQ(int(parametro_->valor), c.valorFinal);
    EXPECT_EQ(cola(), c.quedan);
    EXPECT_EQ(parametro_->escritos, c.escritos);
  }
}

// An action ends with its send cycle, without a confirmation: one whose take
// failed is not selected and sent again at the next pass.
TEST_F(CambiosTomaFallida, AnActionWhoseTakeFailedIsSentOnce) {
  for (const char* id : {"TRANSITEMS", "ACCIONTS", "CHANNEL_MAPPING", "ZOX9_78"}) {
    SCOPED_TRACE(id);
    db_.exec("DELETE FROM variableModuloModif");
    reinicia();
    parametro_->escritos.clear();
    encola(id, "3");
    impideTomar("3");
    paso();
    EXPECT_EQ(cola(), (std::vector<DbRow>{{id, "5", "3", "0"}}));
    permiteTomar();
    paso();
    paso();
    EXPECT_TRUE(cola().empty());
    EXPECT_EQ(parametro_->escritos, std::vector<uint8_t>{3});
    EXPECT_EQ(modelo_->cambiosRecibidos.size(), 1u);
  }
}

// A row is remembered by its texts, NULL ones included: a change queued
// with no value, whose take failed, is taken and deleted with the newer
// change, never handed over after it.
TEST_F(CambiosTomaFallida, ARowWithoutAValueWhoseTakeFailedIsNotSentAfterTheNewerOne) {
  db_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
           "VALUES ('PRU_1', " + std::to_string(kDireccion) + ", NULL, 0)");
  encola("PRU_1", "2");
  db_.exec("CREATE TRIGGER no_tomar_nulo BEFORE UPDATE ON variableModuloModif WHEN old.valor IS NULL "
           "BEGIN SELECT RAISE(ABORT, 'held'); END");
  paso();
  permiteTomar();
  paso();
  paso();
  EXPECT_EQ(int(parametro_->valor), 2);
  EXPECT_TRUE(cola().empty());
  EXPECT_EQ(parametro_->escritos, std::vector<uint8_t>{2});
}

// A module object that has not read the queue yet (a restart; here the
// earlier run took B and sent it, A's take failed, and the give-back
// failed) cannot tell A from a change of its own while that read fails: it
// takes nothing and hands nothing over until the read passes.
TEST_F(CambiosTomaFallida, APendingRowIsHeldBackWhileTheQueueCannotBeRead) {
  encola("PRU_1", "1");
  encola("PRU_1", "2");
  impideTomar("1");
  pasoSinFin();
  reinicia();
  permiteTomar();
  auto* filas = norvadb::tVariableModuloModif::doSelect(db_.handle(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q",
                                                        "0", "dirTralun, idVariableModuloModif");
  ASSERT_EQ(filas->size(), 1u);
  db_.lock();
  testing::internal::CaptureStderr();
  objeto_->cargaListaEnvioParametros(db_.handle(), *filas);
  testing::internal::GetCapturedStderr();
  db_.unlock();
  norvadb::tVariableModuloModif::liberaVector(filas);
  EXPECT_EQ(objeto_->numCambiosPendientes(), 0u);
  EXPECT_FALSE(objeto_->getHayModificaciones());
  paso();
  paso();
  EXPECT_EQ(parametro_->escritos, std::vector<uint8_t>{2});
  EXPECT_EQ(cola(), (std::vector<DbRow>{{"PRU_1", "5", "1", "1"}, {"PRU_1", "5", "2", "1"}}));
}

// Nothing of the above costs a statement while no take has failed: a pass
// with only other modules' rows, or none, runs none of the module's own.
TEST_F(CambiosTomaFallida, APassWithNothingOfTheModuleRunsNoStatement) {
  encola("PRU_1", "7", 9);
  for (int pasada = 0; pasada < 3; ++pasada) {
    SCOPED_TRACE(pasada);
    auto* filas = norvadb::tVariableModuloModif::doSelect(
        db_.handle(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q", "0", "dirTralun, idVariableModuloModif");
    const size_t antes = db_.statements().size();
    objeto_->cargaListaEnvioParametros(db_.handle(), *filas);
    objeto_->cargaListaEnvioParametros(db_.handle(), {});
    EXPECT_EQ(db_.statements().size(), antes);
    norvadb::tVariableModuloModif::liberaVector(filas);
  }
  // The queue is read at most once for the module object (here not at all:
  // its first pass had no row of its own to hold back): later passes with
  // rows of the module run their takes and no read of the table.
  for (const char* valor : {"1", "2"}) {
    SCOPED_TRACE(valor);
    encola("PRU_1", valor);
    const size_t antes = db_.statements().size();
    auto* filas = norvadb::tVariableModuloModif::doSelect(
        db_.handle(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q", "0", "dirTralun, idVariableModuloModif");
    testing::internal::CaptureStderr();
    objeto_->cargaListaEnvioParametros(db_.handle(), *filas);
    testing::internal::GetCapturedStderr();
    norvadb::tVariableModuloModif::liberaVector(filas);
    size_t lecturas = 0;
    for (size_t i = antes; i < db_.statements().size(); ++i) lecturas += db_.statements()[i].rfind("SELECT", 0) == 0;
    EXPECT_EQ(lecturas, 1u) << "the pass's own select only";
  }
}

}  // namespace
}  // namespace modtest
