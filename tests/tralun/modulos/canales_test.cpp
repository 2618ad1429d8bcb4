// Channel mapping step and the rewrite of the output services table.
#include <gtest/gtest.h>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "modelo_prueba.h"
#include "sys/clock.h"
#include "temp_root.h"

namespace modtest {
namespace {

using testsupport::DbRow;
using namespace norva_modules;

// Fixture: a test model for module 5 with no port, a Tralun database under a temporary root, a
// fake clock that records each pause, and a log capture. Three ServiciosSalida rows are seeded
// before each test, so a rewrite must delete them and a failed one must leave them.
class Canales : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that change the model's flags make a new object per case instead, so one case's state
    // never reaches the next.
    objeto_ = std::make_unique<tModeloPrueba>(nullptr, 5, 21);
    db_.exec("INSERT INTO ServiciosSalida VALUES (1, 100, 1, 10, 0, 'spa', '', 37)");
    db_.exec("INSERT INTO ServiciosSalida VALUES (2, 200, 2, 20, 0, 'eng', '7', 37)");
    db_.exec("INSERT INTO ServiciosSalida VALUES (3, 300, 3, 30, 1, 'all', '', 40)");
    // Snapshot of the seeded table, the contents every failed rewrite must leave behind.
    antes_ = servicios();
  }

  // Ordered by idServicio so comparisons with antes_ and the expected rows do not depend on row
  // order.
  std::vector<DbRow> servicios() { return db_.query("SELECT * FROM ServiciosSalida ORDER BY idServicio"); }

  // Entry i gets key and SID 1000 + i and every other field derived from i. For i = 2: LCN 2, OSID
  // 502, Status 2, audio "all", PMT 102; odd i get "spa". Existing entries with other keys stay,
  // so callers clear the map first.
  void mapa(int n) {
    for (int i = 1; i <= n; ++i) {
      tCanalMapeado& c = objeto_->mapaCanales[1000 + i];
      c.SID = 1000 + i;
      c.LCN = i;
      c.fk_identificadorOSID = 500 + i;
      c.Status = uint8_t(i);
      // snprintf bounded by the array's size keeps the text terminated even if Audio is short.
      std::snprintf(c.Audio, sizeof c.Audio, "%s", i % 2 ? "spa" : "all");
      c.PMT = 100 + i;
    }
  }

  // stderr is captured around the save and returned when asked for, because database error lines
  // such as the commit attempts are written there, not to the log capture.
  bool guarda(std::string* errores = nullptr) {
    testing::internal::CaptureStderr();
    bool r = objeto_->saveChannelMappingToDb(db_.handle());
    std::string e = testing::internal::GetCapturedStderr();
    if (errores != nullptr) *errores = e;
    return r;
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  // Members are built in declaration order, so root_ exists before its path is used here.
  testsupport::TestDb db_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  std::unique_ptr<tModeloPrueba> objeto_;
  std::vector<DbRow> antes_;
};

// Each case sets the model's three knobs and checks the step's return code, the pauses, the
// pending flag, the mapping timestamp and the rows written. For example, "module not ready" has
// the model answer 2, and the step returns 2 after two one-second pauses and logs that it is
// waiting.
TEST_F(Canales, TheStepRunsOnlyWhenDueAndReportsTheModelsResult) {
  struct Caso {
    const char* nombre;
    bool espera;
    bool pendientes;
    int resultadoModelo;
    int resultado;
    std::vector<uint64_t> pausas;
    bool escribe;
  } casos[] = {
      {"held back by the model", true, true, 1, 2, {}, false},
      {"nothing due", false, false, 1, 2, {}, false},
      {"command failed", false, true, 0, 0, {1}, false},
      {"module not ready", false, true, 2, 2, {1, 1}, false},
      {"channel map received", false, true, 1, 1, {1}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Only the "channel map received" case writes rows; emptying both tables keeps them out of
    // later cases.
    db_.exec("DELETE FROM ordenEnvioTrapChannelMapping; DELETE FROM variableModuloModif");
    objeto_ = std::make_unique<tModeloPrueba>(nullptr, 5, 21);
    objeto_->esperaMapeo = c.espera;
    objeto_->canalesPendientes = c.pendientes;
    objeto_->resultadoMapeo = c.resultadoModelo;
    reloj_.clearSleeps();
    reloj_.set(1700006000);
    log_.clear();
    // Cleared so control() below sees only this step's transaction statements.
    db_.clearStatements();
    EXPECT_EQ(objeto_->procesarStatusChannelMapping(nullptr, db_.handle()), c.resultado);
    EXPECT_EQ(reloj_.sleepSeconds(), c.pausas);
    // The pending flag is cleared only when the map was written; otherwise it stays as the case
    // set it.
    EXPECT_EQ(objeto_->canalesPendientes, c.pendientes && !c.escribe);
    EXPECT_EQ(objeto_->horaUltimoMapeoCanales.marcado(), c.escribe);
    auto avisos = db_.query("SELECT * FROM ordenEnvioTrapChannelMapping");
    auto cambios = db_.query("SELECT * FROM variableModuloModif");
    if (c.escribe) {
      EXPECT_EQ(avisos, (std::vector<DbRow>{{"1", "5", "1"}}));
      EXPECT_EQ(cambios, (std::vector<DbRow>{{"1", "TRANSITEMS", "5", "1", "0"}}));
      // A single BEGIN IMMEDIATE and COMMIT shows the notice row and the TRANSITEMS change land in
      // the same transaction.
      EXPECT_EQ(db_.control(), (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION", "COMMIT TRANSACTION"}))
          << "both rows with one commit";
    } else {
      EXPECT_TRUE(avisos.empty());
      EXPECT_TRUE(cambios.empty());
    }
    if (c.resultadoModelo == 0 && c.resultado == 0) {
      EXPECT_TRUE(log_.has("procesarStatusChannelMapping: Error getting channel mapping command in module 5"));
    }
    if (c.resultado == 2 && c.pausas.size() == 2) {
      EXPECT_TRUE(log_.has("procesarStatusChannelMapping: Waiting to channel mapping ready .... "));
    }
  }
}

// The trigger makes the notice insert abort. The step still returns 1, logs the error and keeps
// the queued TRANSITEMS change, so a failed notice does not undo the change row.
TEST_F(Canales, AFailedNoticeIsLoggedAndTheMappingStillCounts) {
  db_.exec("CREATE TRIGGER sin_aviso BEFORE INSERT ON ordenEnvioTrapChannelMapping BEGIN SELECT RAISE(ABORT, 'x'); END");
  objeto_->resultadoMapeo = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(objeto_->procesarStatusChannelMapping(nullptr, db_.handle()), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log_.has(
      "procesarStatusChannelMapping: Error saving the order to send the channel mapping trap to module 5"));
  EXPECT_EQ(db_.query("SELECT idTipoVariableModulo FROM variableModuloModif").size(), 1u);
}

// BlockedPIDs given as 512, 256, 4096 are stored ascending and joined with '+', and a channel with
// none gets an empty text. The rewrite is one transaction that deletes every row before inserting,
// so the seeded rows vanish, and an empty map leaves an empty table.
TEST_F(Canales, TheChannelMapReplacesTheOutputServices) {
  mapa(2);
  objeto_->mapaCanales[1001].BlockedPIDs = {512, 256, 4096};
  ASSERT_TRUE(guarda());
  EXPECT_EQ(servicios(), (std::vector<DbRow>{{"1", "1001", "1", "501", "1", "spa", "256+512+4096", "101"},
                                            {"2", "1002", "2", "502", "2", "all", "", "102"}}));
  EXPECT_EQ(db_.statements().front(), "BEGIN TRANSACTION");
  EXPECT_EQ(db_.statements()[1], "DELETE FROM ServiciosSalida");
  EXPECT_EQ(db_.statements().back(), "COMMIT");

  objeto_->mapaCanales.clear();
  ASSERT_TRUE(guarda());
  EXPECT_TRUE(servicios().empty());
}

// Every failure inside the rewrite leaves the table exactly as it was and
// gives the database back to the other programs.
TEST_F(Canales, AFailedRewriteLeavesTheTableAsItWas) {
  struct Caso {
    const char* nombre;
    const char* sql;  // set-up on the second connection
    const char* linea;
  } casos[] = {
      {"third insert fails",
       "CREATE TRIGGER tercero BEFORE INSERT ON ServiciosSalida WHEN (SELECT count(*) FROM ServiciosSalida) >= 2 "
       "BEGIN SELECT RAISE(ABORT, 'full'); END",
       "saveChannelMappingToDb: Error insertando el Channel Mapping con SID 1003 en base de datos"},
      {"delete fails",
       "CREATE TRIGGER fijo BEFORE DELETE ON ServiciosSalida BEGIN SELECT RAISE(ABORT, 'fixed'); END",
       "saveChannelMappingToDb: Error borrando los Channel Mapping en base de datos"},
      {"commit meets a reader", "BEGIN; SELECT count(*) FROM ServiciosSalida",
       "saveChannelMappingToDb: Error writing Channel Mapping to DB: database is locked"},
  };
  // Each case uses four channels. "third insert fails" lets SIDs 1001 and 1002 in after the
  // delete, then aborts 1003. Every case must end in ROLLBACK after pauses of 1, 2 and 3 seconds.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    objeto_->mapaCanales.clear();
    mapa(4);
    log_.clear();
    reloj_.clearSleeps();
    db_.exec(c.sql);
    db_.clearStatements();
    std::string errores;
    EXPECT_FALSE(guarda(&errores));
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump() << errores;
    EXPECT_EQ(db_.statements().back(), "ROLLBACK");
    EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
    // The reader ends; the table holds its old rows and takes writes again.
    db_.exec(std::string(c.nombre) == "commit meets a reader" ? "COMMIT"
             : std::string(c.nombre) == "delete fails"        ? "DROP TRIGGER fijo"
                                                              : "DROP TRIGGER tercero");
    // After the fault is removed, the old rows prove the rollback, and the insert and delete of
    // SID 9 prove no lock was left held.
    EXPECT_EQ(servicios(), antes_);
    db_.exec("INSERT INTO ServiciosSalida (SID) VALUES (9)");
    db_.exec("DELETE FROM ServiciosSalida WHERE SID = 9");
  }
  // The four-channel map from the last case now saves without a fault.
  ASSERT_TRUE(guarda());
  EXPECT_EQ(servicios().size(), 4u);
}

// The sleep hook ends the reader on the first pause, so the first COMMIT fails with SQLite error 5
// (busy), logged as attempt 0, and the retry after the pause succeeds. The hooks are cleared
// before any check, so a failed expectation cannot leave them installed.
TEST_F(Canales, ACommitRetriedWhileTheReaderFinishesSucceeds) {
  mapa(1);
  db_.exec("BEGIN; SELECT count(*) FROM ServiciosSalida");
  // The reader ends during the pause after the first failed COMMIT.
  int pausas = 0;
  sys::ClockHooks h;
  h.sleep = [&](uint64_t) {
    if (++pausas == 1) db_.exec("COMMIT");
  };
  sys::setClockHooks(h);
  std::string errores;
  const bool r = guarda(&errores);
  sys::clearClockHooks();
  EXPECT_TRUE(r) << errores;
  EXPECT_NE(errores.find("[ERROR_DB]commit: Error (5) committing table ServiciosSalida . Attempt: 0"), std::string::npos);
  EXPECT_EQ(servicios().size(), 1u);
}

}  // namespace
}  // namespace modtest
