// Pending parameter changes: a row of variableModuloModif, queued by another
// program, through its whole life against a module on the simulated rack.
#include <gtest/gtest.h>

#include <set>

#include "banco_cambios.h"

namespace modtest {
namespace {

using testsupport::DbRow;

TEST_F(Cambios, AQueuedRowLivesUntilItsChangeFinishes) {
  struct Caso {
    const char* nombre;
    const char* id;
    const char* valor;
    bool moduloAplica;
    bool borradoFalla;  // deletes of variableModuloModif fail until the last cycle
    int ciclos;         // send cycles until the row leaves the table
    int entregas;       // times the model is handed the change
    const char* lineaCritica;
  } casos[] = {
      {"confirmed by the module", "PRU_1", "7", true, false, 1, 1, nullptr},
      {"refused by the model", "PRU_9", "7", true, false, 1, 1, nullptr},
      {"action without confirmation", "TRANSITEMS", "1", true, false, 1, 1, nullptr},
      {"never confirmed", "PRU_1", "7", false, false, 4, 4,
       "finProcesoEnvioVariablesModificadas: variableModificada PRU_1 eliminada tras numero_max_intentos_envio"},
      {"failed delete kept for the next cycle", "PRU_1", "7", false, true, 5, 5,
       "finProcesoEnvioVariablesModificadas: ERROR ELIMINANDO variableModificada PRU_1 eliminada tras "
       "numero_max_intentos_envio"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    db_.exec("DELETE FROM variableModuloModif");
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    objeto_->variablesConocidas = {{"PRU_1", true}, {"TRANSITEMS", true}};
    parametro_->aplica = c.moduloAplica;
    parametro_->valor = 0;
    log_.clear();
    if (c.borradoFalla)
      db_.exec("CREATE TRIGGER sin_borrar BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'kept'); END");

    encola(c.id, c.valor);
    encola(c.id, c.valor, 9);  // another module's row is never touched
    tomaPendientes();
    EXPECT_EQ(cola(), (std::vector<DbRow>{{c.id, "5", c.valor, "1"}, {c.id, "9", c.valor, "0"}}));
    EXPECT_TRUE(objeto_->getHayModificaciones());

    testing::internal::CaptureStderr();
    for (int ciclo = 1; ciclo <= c.ciclos; ++ciclo) {
      if (c.borradoFalla && ciclo == c.ciclos) db_.exec("DROP TRIGGER sin_borrar");
      cicloEnvio();
      const bool fuera = ciclo == c.ciclos;
      EXPECT_EQ(cola().size(), fuera ? 1u : 2u) << "cycle " << ciclo;
      EXPECT_EQ(objeto_->numCambiosPendientes(), fuera ? 0u : 1u) << "cycle " << ciclo;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cola(), (std::vector<DbRow>{{c.id, "9", c.valor, "0"}}));
    EXPECT_EQ(objeto_->cambiosRecibidos.size(), size_t(c.entregas));
    if (c.lineaCritica != nullptr) {
      EXPECT_TRUE(log_.has(c.lineaCritica)) << log_.dump();
    } else {
      EXPECT_EQ(log_.count("numero_max_intentos_envio"), 0u);
    }
  }
}

TEST_F(Cambios, ALaterRequestForTheSameVariableReplacesTheEarlierOne) {
  encola("PRU_1", "3");
  encola("PRU_1", "4");
  tomaPendientes();
  EXPECT_EQ(cola(), (std::vector<DbRow>{{"PRU_1", "5", "3", "1"}, {"PRU_1", "5", "4", "1"}}));
  ASSERT_EQ(objeto_->numCambiosPendientes(), 1u);
  cicloEnvio();
  EXPECT_EQ(objeto_->cambiosRecibidos, (std::vector<std::pair<std::string, std::string>>{{"PRU_1", "4"}}));
  EXPECT_EQ(parametro_->valor, 4);
  EXPECT_TRUE(cola().empty()) << "one delete removes both taken rows";
}

TEST_F(Cambios, OnePassConfirmsOneChangeAndTheOthersWait) {
  objeto_->setValorVariable("PRU_2", "2");
  objeto_->setValorVariable("PRU_3", "3");
  encola("PRU_1", "1");
  encola("PRU_2", "2");
  encola("PRU_3", "3");
  tomaPendientes();
  parametro_->ignora = {2, 3};  // the module's one parameter stays PRU_1's
  for (size_t quedan : {2u, 1u, 0u}) {
    cicloEnvio();
    EXPECT_EQ(cola().size(), quedan);
  }
  // All three went out in the first cycle; the two whose judgement waited
  // are not handed to the model again.
  EXPECT_EQ(objeto_->cambiosRecibidos.size(), 3u);
  EXPECT_EQ(parametro_->escritos, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Cambios, AConfirmedSoftResetPutsItsVariableBackToZero) {
  objeto_->setValorVariable("RESET_SOFT", "1");
  encola("RESET_SOFT", "1");
  tomaPendientes();
  objeto_->cargaVariablesModificadas(db_.handle());
  EXPECT_TRUE(objeto_->hayResetSoftPendiente());
  objeto_->finProcesoEnvioVariablesModificadas(db_.handle());
  EXPECT_EQ(objeto_->getValorVariable("RESET_SOFT"), "0");
  EXPECT_TRUE(cola().empty());
  EXPECT_FALSE(objeto_->getHayModificaciones());
}

TEST_F(Cambios, TakingARowLogsItAndAFailedMarkIsReported) {
  encola("PRU_1", "7");
  db_.exec("CREATE TRIGGER sin_marcar BEFORE UPDATE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'no'); END");
  testing::internal::CaptureStderr();
  tomaPendientes();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log_.has("anyadeVariableModificada: Variable modification is added to Tralun direction:5 PRU_1: 7"));
  EXPECT_TRUE(log_.has("cargaListaEnvioParametros: Error updating variableModif value"));
  EXPECT_EQ(objeto_->numCambiosPendientes(), 1u);
  EXPECT_EQ(cola()[0][3], "0");
}

// Only a row whose whole dirTralun text is this module's address is taken:
// a number followed by anything else names no module.
TEST_F(Cambios, OnlyAWholeAddressTakesARow) {
  struct Case {
    const char* direccion;  // SQL value
    bool tomada;
  } cases[] = {
      {"5", true},          {"'5'", true},      {"'5abc'", false}, {"'5; DROP TABLE modulo'", false},
      {"5e20", false},      {"'5.0x'", false},  {"''", false},     {"NULL", false},
      {"'4294967301'", false},  // 5 modulo 2^32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direccion);
    db_.exec("DELETE FROM variableModuloModif");
    db_.exec(std::string("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                         "leidoControlTralun) VALUES ('PRU_1', ") + c.direccion + ", '7', 0)");
    const size_t antes = objeto_->numCambiosPendientes();
    tomaPendientes();
    EXPECT_EQ(cola()[0][3], c.tomada ? "1" : "0");
    EXPECT_EQ(objeto_->numCambiosPendientes(), c.tomada ? 1u : antes);
  }
}

// A finished change whose delete fails (the database locked by another
// program for longer than the attempts last) keeps its rows in the queue
// only until a later pass deletes them: no applied change stays queued.
TEST_F(Cambios, AFailedDeleteOfAFinishedChangeIsTriedAgainInLaterPasses) {
  struct Case {
    const char* what;
    const char* id;  // PRU_9 is not a variable of the model: refused
  } cases[] = {{"confirmed", "PRU_1"}, {"refused by the model", "PRU_9"}, {"action", "TRANSITEMS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    encola(c.id, "7");
    tomaPendientes();
    db_.exec("CREATE TRIGGER sin_borrar BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'locked'); END");
    testing::internal::CaptureStderr();
    cicloEnvio();
    EXPECT_EQ(objeto_->numCambiosPendientes(), 0u);
    EXPECT_EQ(objeto_->cambiosPorBorrar(), std::set<std::string>{c.id});
    EXPECT_EQ(cola().size(), 1u);
    tomaPendientes();  // still locked: the row stays, the delete is still due
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cola().size(), 1u);
    db_.exec("DROP TRIGGER sin_borrar");
    tomaPendientes();
    EXPECT_TRUE(cola().empty());
    EXPECT_TRUE(objeto_->cambiosPorBorrar().empty());
  }
}

// A newer request for the same variable, taken while the delete of the
// finished one is still due, is not deleted before its own change is sent:
// its own end deletes both rows.
TEST_F(Cambios, ANewerRequestIsNotDeletedByTheDueDeleteOfTheOlderOne) {
  encola("PRU_1", "7");
  tomaPendientes();
  db_.exec("CREATE TRIGGER sin_borrar BEFORE DELETE ON variableModuloModif BEGIN SELECT RAISE(ABORT, 'locked'); END");
  testing::internal::CaptureStderr();
  cicloEnvio();
  encola("PRU_1", "9");
  tomaPendientes();  // the older delete still fails; the newer row is taken
  testing::internal::GetCapturedStderr();
  db_.exec("DROP TRIGGER sin_borrar");
  tomaPendientes();  // the due delete would now take the newer row too
  EXPECT_EQ(cola().size(), 2u);
  EXPECT_EQ(objeto_->numCambiosPendientes(), 1u);
  cicloEnvio();
  EXPECT_EQ(parametro_->valor, 9);
  EXPECT_TRUE(cola().empty());
  EXPECT_TRUE(objeto_->cambiosPorBorrar().empty());
}

}  // namespace
}  // namespace modtest
