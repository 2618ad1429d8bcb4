// Storage of a module object: its `modulo` row and its variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "fake_clock.h"
#include "log_capture.h"
#include "modelo_prueba.h"
#include "temp_root.h"
#include "dbfixture/test_db.h"

namespace modtest {
namespace {

using testsupport::DbRow;

// Fixture giving each test a module object at address 5 of type 8, as the stored rows show, a
// fresh Tralun-schema database under a temporary root, a fake clock that records sleeps, and a log
// capture.
class Almacen : public ::testing::Test {
 protected:
  void SetUp() override { objeto_ = std::make_unique<tModeloPrueba>(nullptr, 5, 8); }

  // Runs guardaModulo and returns what it wrote to the error stream.
  bool guarda(tModeloPrueba& m, std::string* errores = nullptr) {
    // Stderr is always collected, even when the caller doesn't want it, so every capture started
    // here is also ended.
    testing::internal::CaptureStderr();
    bool r = m.guardaModulo(db_.handle());
    std::string e = testing::internal::GetCapturedStderr();
    if (errores != nullptr) *errores = e;
    return r;
  }

  // Ordered by id so a row's position shows the order in which rows were inserted.
  std::vector<DbRow> variables() {
    return db_.query("SELECT idVariableModulo, idTipoVariableModulo, dirTralun, valor, alias FROM variableModulo "
                     "ORDER BY idVariableModulo");
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::LogCapture log_;
  // Declared after root_ so the temporary root exists before the database path is taken from it;
  // members are built in declaration order.
  testsupport::TestDb db_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  std::unique_ptr<tModeloPrueba> objeto_;
};

TEST_F(Almacen, ANewModuleInsertsItsRowThenUpdatesOnlyTheChangedColumns) {
  objeto_->statusModulo = 3;
  objeto_->modelo = "KOP-200";
  // 0x0103 is stored as 259 in the firmware column.
  objeto_->versionFirmware = 0x0103;
  objeto_->strFirmware = "01.03";
  objeto_->guardado = false;
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_TRUE(objeto_->estaRegistradoEnBD());
  EXPECT_TRUE(objeto_->estaGuardado());
  auto filas = db_.query("SELECT * FROM modulo");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0], (DbRow{"5", "3", "0", "0", "5", "8", "0", "KOP-200", "259", "0", "0", "", "01.03", "", "", "0",
                             "0", "0", "0", "0", "0", "0"}));

  // Clearing the recorded statements lets the next check see only what this save wrote.
  db_.clearStatements();
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_TRUE(db_.statements().empty()) << "nothing changed, nothing written";

  objeto_->statusModulo = 4;
  objeto_->marcaNoGuardado();
  ASSERT_TRUE(guarda(*objeto_));
  ASSERT_EQ(db_.statements().size(), 1u);
  EXPECT_EQ(db_.statements()[0], "UPDATE modulo SET  status = '4'  WHERE idModulo = '5'");

  // A write with nothing changed in the row touches no table.
  db_.clearStatements();
  // Marking the object unsaved without a changed column writes no UPDATE at all.
  objeto_->marcaNoGuardado();
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_TRUE(db_.statements().empty());
}

TEST_F(Almacen, ARowLeftByAnEarlierRunIsUpdatedAfterTheInsertFails) {
  // A row with the same idModulo makes the insert fail with SQLite error 19, the constraint error.
  db_.exec("INSERT INTO modulo (idModulo, idTralun, status, modelo) VALUES (5, 5, 9, 'viejo')");
  objeto_->modelo = "nuevo";
  objeto_->guardado = false;
  std::string errores;
  ASSERT_TRUE(guarda(*objeto_, &errores));
  EXPECT_NE(errores.find("[ERROR_DB]insert: Error (19) inserting register in table modulo . Attempt: 2"),
            std::string::npos);
  // The waits between insert attempts grow by one second each and, on the fake clock, take no real
  // time.
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
  auto filas = db_.query("SELECT idModulo, status, modelo, idTipoModuloTralun FROM modulo");
  ASSERT_EQ(filas.size(), 1u);
  // The update that follows writes the object's whole row, not just changed columns: status 9
  // becomes 0 and the type becomes 8.
  EXPECT_EQ(filas[0], (DbRow{"5", "0", "nuevo", "8"}));
  EXPECT_TRUE(objeto_->estaRegistradoEnBD());

  // From then on only updates.
  db_.clearStatements();
  objeto_->statusModulo = 1;
  objeto_->marcaNoGuardado();
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_EQ(db_.statements(), (std::vector<std::string>{"UPDATE modulo SET  status = '1'  WHERE idModulo = '5'"}));
}

TEST_F(Almacen, VariablesAreWrittenInIdOrderAndOnlyWhenChanged) {
  objeto_->setValorVariable("KOP_2", "b");
  objeto_->setValorVariable("KOP_10", 4500ul, "fout");
  objeto_->setValorVariable("KOP_1", "a");
  // Set in the order KOP_2, KOP_10, KOP_1; the ids below follow name order, KOP_1, KOP_10, KOP_2,
  // not the order of setting.
  ASSERT_TRUE(guarda(*objeto_));
  auto filas = variables();
  ASSERT_EQ(filas.size(), 3u);
  EXPECT_EQ(filas[0], (DbRow{"1", "KOP_1", "5", "a", std::nullopt}));
  EXPECT_EQ(filas[1], (DbRow{"2", "KOP_10", "5", "4500", "fout"}));
  EXPECT_EQ(filas[2], (DbRow{"3", "KOP_2", "5", "b", std::nullopt}));
  // idFila keeps the row id, which later writes use in their WHERE clause.
  EXPECT_EQ(objeto_->getVariable("KOP_10")->idFila, 2);

  db_.clearStatements();
  objeto_->setValorVariable("KOP_1", "a");
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_TRUE(db_.statements().empty());

  // Only valor is updated; the alias passed here is not written and the row keeps fout.
  objeto_->setValorVariable("KOP_10", 4750ul, "otro");
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_EQ(db_.statements(),
            (std::vector<std::string>{"UPDATE variableModulo SET  valor = '4750'  WHERE idVariableModulo = '2'"}));
  EXPECT_EQ(variables()[1], (DbRow{"2", "KOP_10", "5", "4750", "fout"}));
}

// A save is one transaction: a statement that fails half way leaves no row
// of it, neither the module row nor the variables written before, and the
// next save writes them all.
TEST_F(Almacen, AFailedVariableWriteLeavesNothingOfTheSaveAndTheNextCallWritesAll) {
  // Refusing inserts of variable C makes the third variable write fail after A and B were written
  // inside the transaction.
  db_.exec("CREATE TRIGGER no_c BEFORE INSERT ON variableModulo WHEN NEW.idTipoVariableModulo = 'C' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  objeto_->statusModulo = 2;
  objeto_->guardado = false;
  objeto_->setValorVariable("A", "1");
  objeto_->setValorVariable("B", "2");
  objeto_->setValorVariable("C", "3");
  std::string errores;
  EXPECT_FALSE(guarda(*objeto_, &errores));
  EXPECT_FALSE(objeto_->estaGuardado());
  EXPECT_TRUE(log_.has("saveLocalToDb: Error creando variable C en base de datos")) << log_.dump();
  EXPECT_NE(errores.find("[ERROR_DB]insert: refused"), std::string::npos);
  EXPECT_TRUE(variables().empty());
  EXPECT_TRUE(db_.query("SELECT * FROM modulo").empty());
  // The immediate transaction takes the write lock at its start; the rollback undoes the module
  // row and A and B together.
  EXPECT_EQ(db_.control(), (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION", "ROLLBACK TRANSACTION"}));

  db_.exec("DROP TRIGGER no_c");
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_TRUE(objeto_->estaGuardado());
  auto filas = variables();
  ASSERT_EQ(filas.size(), 3u);
  EXPECT_EQ(filas[0][1], "A");
  EXPECT_EQ(filas[1][1], "B");
  EXPECT_EQ(filas[2][1], "C");
  EXPECT_EQ(db_.query("SELECT idModulo, status FROM modulo"), (std::vector<DbRow>{{"5", "2"}}));

  // A failed update of a stored module likewise leaves the row as it was,
  // and the retry writes the columns the rolled-back statement had taken.
  db_.exec("CREATE TRIGGER fijo BEFORE UPDATE ON variableModulo BEGIN SELECT RAISE(ABORT, 'fixed'); END");
  // Here the trigger refuses only variable updates, yet the module row's status change is rolled
  // back with them and stays 2.
  objeto_->statusModulo = 3;
  objeto_->marcaNoGuardado();
  objeto_->setValorVariable("B", "20");
  EXPECT_FALSE(guarda(*objeto_));
  EXPECT_EQ(db_.query("SELECT status FROM modulo"), (std::vector<DbRow>{{"2"}}));
  db_.exec("DROP TRIGGER fijo");
  // The retry still writes status 3, so the failed save didn't clear the object's record of
  // changed columns.
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_EQ(db_.query("SELECT status FROM modulo"), (std::vector<DbRow>{{"3"}}));
  EXPECT_EQ(variables()[1][3], "20");
  EXPECT_EQ(variables().size(), 3u);
}

// Several modules saved in one transaction: a module whose part fails keeps
// nothing of it and stays unsaved; the others are committed.
TEST_F(Almacen, ModulesSavedTogetherKeepEachSaveWhole) {
  auto otro = std::make_unique<tModeloPrueba>(nullptr, 6, 8);
  db_.exec("CREATE TRIGGER no_c BEFORE INSERT ON variableModulo WHEN NEW.idTipoVariableModulo = 'C' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  objeto_->setValorVariable("A", "1");
  objeto_->setValorVariable("C", "3");
  otro->setValorVariable("A", "1");
  testing::internal::CaptureStderr();
  // The null entry in the list doesn't stop the other modules; only the one with a failing
  // variable misses the commit.
  EXPECT_FALSE(norva_modules::tModuloCabecera::guardaModulos(db_.handle(), {objeto_.get(), nullptr, otro.get()}));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(objeto_->estaGuardado());
  EXPECT_TRUE(otro->estaGuardado());
  EXPECT_EQ(db_.query("SELECT idModulo FROM modulo"), (std::vector<DbRow>{{"6"}}));
  EXPECT_EQ(db_.query("SELECT dirTralun, idTipoVariableModulo FROM variableModulo"), (std::vector<DbRow>{{"6", "A"}}));
  // The whole batch ends in a single COMMIT.
  EXPECT_EQ(std::count(db_.control().begin(), db_.control().end(), "COMMIT TRANSACTION"), 1);

  db_.exec("DROP TRIGGER no_c");
  EXPECT_TRUE(norva_modules::tModuloCabecera::guardaModulos(db_.handle(), {objeto_.get(), otro.get()}));
  // Address 5 now has both A and C.
  EXPECT_EQ(db_.query("SELECT count(*) FROM variableModulo WHERE dirTralun = 5"), (std::vector<DbRow>{{"2"}}));

  // Held by another program past the attempts: nothing is written, nobody
  // is marked saved, and the next call writes it.
  objeto_->setValorVariable("A", "9");
  // Locked past all attempts, the batch writes nothing; A = 9 stays pending and the next call
  // writes it.
  db_.lock();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(norva_modules::tModuloCabecera::guardaModulos(db_.handle(), {objeto_.get(), otro.get()}));
  testing::internal::GetCapturedStderr();
  db_.unlock();
  EXPECT_FALSE(objeto_->estaGuardado());
  EXPECT_TRUE(norva_modules::tModuloCabecera::guardaModulos(db_.handle(), {objeto_.get(), otro.get()}));
  EXPECT_EQ(db_.query("SELECT valor FROM variableModulo WHERE dirTralun = 5 AND idTipoVariableModulo = 'A'"),
            (std::vector<DbRow>{{"9"}}));
}

TEST_F(Almacen, AFailedVariableUpdateIsLoggedAndRetriedLater) {
  objeto_->setValorVariable("A", "1");
  ASSERT_TRUE(guarda(*objeto_));
  db_.exec("CREATE TRIGGER fijo BEFORE UPDATE ON variableModulo BEGIN SELECT RAISE(ABORT, 'fixed'); END");
  objeto_->setValorVariable("A", "2");
  // The refused update returns false and leaves the object unsaved, so the next save, after the
  // trigger is dropped, writes value 2.
  EXPECT_FALSE(guarda(*objeto_));
  EXPECT_TRUE(log_.has("saveLocalToDb: Error actualizando variable A en base de datos"));
  db_.exec("DROP TRIGGER fijo");
  ASSERT_TRUE(guarda(*objeto_));
  EXPECT_EQ(variables()[0][3], "2");
}

// A new module object after a daemon restart takes over the rows that the
// earlier object left, instead of inserting them again.
TEST_F(Almacen, ARestartedModuleObjectLeavesOneRowPerVariable) {
  objeto_->setValorVariable("KOP_10", 4500ul, "fout");
  objeto_->setValorVariable("KOP_12", 3ul, "atte");
  ASSERT_TRUE(guarda(*objeto_));
  // A row of the same variable at address 6 must survive the takeover untouched.
  db_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('KOP_10', 6, 'otro')");
  const auto antes = variables();

  // Run twice so the takeover also works on rows that a restarted object already took over.
  for (int arranque = 0; arranque < 2; ++arranque) {
    SCOPED_TRACE(arranque);
    auto nuevo = std::make_unique<tModeloPrueba>(nullptr, 5, 8);
    nuevo->setValorVariable("KOP_10", 4500ul, "fout");
    ASSERT_TRUE(guarda(*nuevo));
    nuevo->setValorVariable("KOP_12", 7ul, "atte");  // a variable set after the first write
    nuevo->setValorVariable("KOP_13", "1");
    ASSERT_TRUE(guarda(*nuevo));
    auto filas = variables();
    // Three rows from before plus the new KOP_13, so no row was duplicated.
    ASSERT_EQ(filas.size(), 4u);
    EXPECT_EQ(filas[0], antes[0]);
    // KOP_12 is found in its old row, id antes[1][0], and updated to 7 rather than inserted again.
    EXPECT_EQ(filas[1], (DbRow{antes[1][0], "KOP_12", "5", "7", "atte"}));
    EXPECT_EQ(filas[2], antes[2]) << "another module's row stays";
    EXPECT_EQ(filas[3][1], "KOP_13");
  }
}

TEST_F(Almacen, ModuleRowsOfAnotherAddressAreNotTakenOver) {
  // Same variable type at address 50; the object at address 5 inserts its own row beside it.
  db_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('KOP_10', 50, 'x')");
  objeto_->setValorVariable("KOP_10", "y");
  ASSERT_TRUE(guarda(*objeto_));
  auto filas = variables();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0], (DbRow{"1", "KOP_10", "50", "x", std::nullopt}));
  EXPECT_EQ(filas[1], (DbRow{"2", "KOP_10", "5", "y", std::nullopt}));
}

// The row a lone module keeps for itself answers for its own address only:
// a row of another address is not known to it, and what is told of one is
// not taken as its own.
TEST(FilaSuelta, AnswersForItsOwnAddressOnly) {
  struct Caso {
    const char* nombre;
    std::vector<std::pair<int, bool>> dichas;  // anotaFila calls, in order
    bool almacenada;  // its own row afterwards
  };
  const Caso casos[] = {
      {"nothing told", {}, false},
      {"its own save", {{5, true}}, true},
      {"another's save", {{7, true}}, false},
      {"its own removal after its save", {{5, true}, {5, false}}, false},
      {"another's removal after its own save", {{5, true}, {7, false}}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A fresh row for address 5 knows its own address from the start but counts as stored only
    // when the last note for address 5 said so; notes for 7 change nothing.
    norva_modules::tFilaSuelta fila(5);
    for (const auto& [direccion, almacenada] : c.dichas) fila.anotaFila(direccion, almacenada);
    EXPECT_TRUE(fila.filaConocida(5));
    EXPECT_EQ(fila.filaAlmacenada(5), c.almacenada);
    EXPECT_FALSE(fila.filaConocida(7));
    EXPECT_FALSE(fila.filaAlmacenada(7));
  }
}

TEST_F(Almacen, SendStatisticsGoToTheRowAsTotalsAndPeriodDifferences) {
  // The comma operator marks the object unsaved and then saves, so the module row exists before
  // the statistics are counted.
  ASSERT_TRUE((objeto_->marcaNoGuardado(), guarda(*objeto_)));
  reloj_.set(1700000100);
  // Recording statistics marks the object unsaved; horaEstadisticas ends up at the fake clock's
  // time of these calls.
  objeto_->actualizaEstadisticasEnvio(10, 2);
  EXPECT_FALSE(objeto_->estaGuardado());
  objeto_->actualizaEstadisticasEnvio(25, 3);
  EXPECT_EQ(objeto_->horaEstadisticas, 1700000100);
  db_.clearStatements();
  ASSERT_TRUE(guarda(*objeto_));
  auto filas = db_.query(
      "SELECT intentosEnvioRealizadosTralun, intentosEnvioFallidosTralun, intentosEnvioRealizadosTralunUltimoPeriodo, "
      "intentosEnvioFallidosTralunUltimoPeriodo FROM modulo");
  // Totals are the last call's 25 and 3; the period columns hold 15 and 1, which match 25 − 10 and
  // 3 − 2.
  EXPECT_EQ(filas[0], (DbRow{"25", "3", "15", "1"}));
  // All four columns go out in one UPDATE.
  EXPECT_EQ(db_.statements().size(), 1u);
}

}  // namespace
}  // namespace modtest
