// Removal of a module's rows: four deletes in order, stopping at the first
// that fails.
#include <gtest/gtest.h>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "modelo_prueba.h"
#include "temp_root.h"

namespace modtest {
namespace {

// Fixture with modules 5 and 6, each holding one row in each of the four tables, so the removal of
// module 5 can be checked against the rows of module 6.
class Borrado : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int dir : {5, 6}) {
      const std::string d = std::to_string(dir);
      db_.exec("INSERT INTO ordenActfirmware (idTralun, status) VALUES (" + d + ", 1)");
      db_.exec("INSERT INTO variableModuloModif (dirTralun, leidoControlTralun) VALUES (" + d + ", 0)");
      db_.exec("INSERT INTO variableModulo (dirTralun, valor) VALUES (" + d + ", 'x')");
      db_.exec("INSERT INTO modulo (idModulo, idTralun) VALUES (" + d + ", " + d + ")");
    }
    // Marks module 5 as registered, so a full removal must clear that mark and a failed removal
    // must keep it.
    objeto_.usaFilas(&fila_);
    fila_.anotaFila(5, true);
  }

  // Rows of the module at address 5 per table, in removal order.
  std::vector<size_t> filas() {
    // The counts follow the delete order, so a failure at table k leaves zeros only before index
    // k.
    return {db_.query("SELECT 1 FROM ordenActfirmware WHERE idTralun = 5").size(),
            db_.query("SELECT 1 FROM variableModuloModif WHERE dirTralun = 5").size(),
            db_.query("SELECT 1 FROM variableModulo WHERE dirTralun = 5").size(),
            db_.query("SELECT 1 FROM modulo WHERE idTralun = 5").size()};
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::TestDb db_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  norva_modules::tFilaSuelta fila_{5};
  tModeloPrueba objeto_{nullptr, 5};
};

TEST_F(Borrado, DeletesTheModulesRowsOfTheFourTablesInOrder) {
  // Clears the statement log so that only the removal's own deletes are compared.
  db_.clearStatements();
  ASSERT_TRUE(objeto_.borraModuloBaseDatos(db_.handle()));
  EXPECT_EQ(db_.statements(), (std::vector<std::string>{"DELETE FROM ordenActfirmware WHERE idTralun = '5'",
                                                        "DELETE FROM variableModuloModif WHERE dirTralun = '5'",
                                                        "DELETE FROM variableModulo WHERE dirTralun = '5'",
                                                        "DELETE FROM modulo WHERE idTralun = '5'"}));
  EXPECT_EQ(filas(), (std::vector<size_t>{0, 0, 0, 0}));
  EXPECT_FALSE(objeto_.estaRegistradoEnBD());
  EXPECT_EQ(db_.query("SELECT 1 FROM modulo WHERE idTralun = 6").size(), 1u) << "other modules stay";
  // Nothing left: every delete still succeeds.
  EXPECT_TRUE(objeto_.borraModuloBaseDatos(db_.handle()));
}

TEST_F(Borrado, TheFirstFailedDeleteEndsTheRemoval) {
  const char* tablas[] = {"ordenActfirmware", "variableModuloModif", "variableModulo", "modulo"};
  for (size_t falla = 0; falla < 4; ++falla) {
    SCOPED_TRACE(tablas[falla]);
    // Each case starts from empty tables and reruns SetUp, so every table again holds one row for
    // each module and the registration mark is set again.
    db_.exec("DELETE FROM ordenActfirmware; DELETE FROM variableModuloModif; DELETE FROM variableModulo; "
             "DELETE FROM modulo");
    SetUp();
    reloj_.clearSleeps();
    // The trigger aborts every delete on the chosen table, so that delete fails on each attempt.
    db_.exec(std::string("CREATE TRIGGER fijo BEFORE DELETE ON ") + tablas[falla] +
             " BEGIN SELECT RAISE(ABORT, 'fixed'); END");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(objeto_.borraModuloBaseDatos(db_.handle()));
    const std::string errores = testing::internal::GetCapturedStderr();
    db_.exec("DROP TRIGGER fijo");
    std::vector<size_t> esperado(4, 1);
    // The tables before the failing one are emptied: for falla = 2 this gives {0, 0, 1, 1}.
    for (size_t i = 0; i < falla; ++i) esperado[i] = 0;
    EXPECT_EQ(filas(), esperado);
    EXPECT_TRUE(objeto_.estaRegistradoEnBD());
    // The failing delete is retried after waits of 1, 2 and 3 seconds, recorded on the fake clock
    // rather than waited.
    EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_NE(errores.find(std::string("deleting register in table ") + tablas[falla] + " . Attempt: 2"),
              std::string::npos)
        << errores;
  }
}

}  // namespace
}  // namespace modtest
