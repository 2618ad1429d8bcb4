// The update of an alarm row. By its idAlarma and its kind, and, when the
// writer asks, only while the row is still open (an open alarm must never
// write into a closed row that holds its id, as a file put back from an
// older copy may). Or matched by what the row held when it was read:
// the table gives the id of a deleted last row to the next row inserted, so
// a row raised under the same id and kind since the read must not take the
// write meant for the one read.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/tAlarma.h"
#include "db_test_util.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using norvadb::tAlarma;
using testsupport::Schema;
using testsupport::TestDb;

class AlarmaComoLeida : public ::testing::Test {
 protected:
  testsupport::TempRoot root_;
  TestDb status_{Schema::Status, root_.path("/db/status.db")};

  // An open row of id 7 from "timeCreacion, tipo, valor, valorSNMP".
  void fila(const std::string& columnas) {
    status_.exec("INSERT INTO alarma (idAlarma, timeCreacion, tipo, valor, valorSNMP, timeRecover) VALUES (7, " +
                 columnas + ", 0)");
  }
};

// The row read, then what stands under its id at the close (empty: the row
// left as it was); the close writes only the row read.
TEST_F(AlarmaComoLeida, TheCloseWritesOnlyTheRowAsItWasRead) {
  struct Case {
    const char* what;
    const char* leida;       // (timeCreacion, tipo, valor, valorSNMP) of the row read
    const char* despues;     // the row under its id at the close; "" the one read; "-" none
    bool escrita;
  } cases[] = {
      {"the row read, texts as stored", "100, 'svc', 'SID/status: 1/1/5/2 ', '(1) 1:1:5:2 '", "", true},
      {"the row read, its texts NULL", "100, 'heartbeat', NULL, NULL", "", true},
      {"the row read, empty texts", "100, 'heartbeat', '', ''", "", true},
      {"the row read, a real creation time", "100.5, 'heartbeat', '', ''", "", true},
      {"a new row of its kind, another creation time", "100, 'heartbeat', '', ''", "101, 'heartbeat', '', ''", false},
      {"a new row of its kind, another text", "100, 'svc', 'a', '(1) 1:1:5:2 '", "100, 'svc', 'b', '(1) 1:1:5:2 '",
       false},
      {"a new row of its kind, another SNMP text", "100, 'svc', 'a', '(1) 1:1:5:2 '",
       "100, 'svc', 'a', '(1) 1:1:6:2 '", false},
      {"a NULL text where the row read held one", "100, 'svc', 'a', 'x'", "100, 'svc', NULL, 'x'", false},
      {"another kind's row", "100, 'heartbeat', '', ''", "100, 'modulealarm', '', ''", false},
      {"the row gone", "100, 'heartbeat', '', ''", "-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status_.exec("DELETE FROM alarma");
    fila(c.leida);
    bool leido = false;
    std::unique_ptr<tAlarma> leida = tAlarma::ultimaPorTipo(status_.handle(), "%", leido);
    ASSERT_TRUE(leido);
    ASSERT_NE(leida, nullptr);
    if (std::string(c.despues) != "") {
      status_.exec("DELETE FROM alarma");
      if (std::string(c.despues) != "-") fila(c.despues);
    }
    tAlarma cierre;
    cierre.idAlarma = new norvadb::tSqlite2int("7");
    cierre.tipo = new norvadb::tSqlite2parent(dbtest::text(leida->tipo)->c_str());
    cierre.timeRecover = new norvadb::tSqlite2int("1700000000");
    cierre.timeRecoverModificado = true;
    EXPECT_EQ(cierre.actualiza(status_.handle(), leida->identidad()),
              c.escrita ? tAlarma::tActualizacion::hecha : tAlarma::tActualizacion::sinFila);
    const auto filas = status_.query("SELECT timeRecover FROM alarma WHERE idAlarma = 7");
    if (std::string(c.despues) == "-") {
      EXPECT_TRUE(filas.empty());
    } else {
      ASSERT_EQ(filas.size(), 1u);
      EXPECT_EQ(filas[0][0], c.escrita ? "1700000000" : "0");
    }
  }
}

using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

TEST(AlarmaUpdate, MatchesItsRowByIdAndKindAndWhenAskedOnlyWhileOpen) {
  testsupport::TempRoot root;
  testsupport::TestDb status(testsupport::Schema::Status, root.path("/db/status.db"));
  const struct {
    const char* what;
    const char* stored;  // tipo, timeRecover of row 7
    bool soloAbierta;
    tAlarma::tActualizacion esperada;
  } casos[] = {
      {"open row, open only", "'cam', 0", true, tAlarma::tActualizacion::hecha},
      {"row without timeRecover counts as open", "'cam', NULL", true, tAlarma::tActualizacion::hecha},
      {"closed row, open only", "'cam', 150", true, tAlarma::tActualizacion::sinFila},
      {"closed row, by id and kind", "'cam', 150", false, tAlarma::tActualizacion::hecha},
      {"another kind's row", "'ber', 0", false, tAlarma::tActualizacion::sinFila},
      {"another kind's row, open only", "'ber', 0", true, tAlarma::tActualizacion::sinFila},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    status.exec("DELETE FROM alarma");
    status.exec(std::string("INSERT INTO alarma (idAlarma, timeCreacion, tipo, timeRecover, valorSNMP) VALUES (7, 100, ") +
                c.stored + ", 'antes')");
    tAlarma fila;
    fila.idAlarma = new tSqlite2int("7");
    fila.tipo = new tSqlite2parent("cam");
    fila.valorSNMP = new tSqlite2parent("despues");
    fila.valorSNMPModificado = true;
    EXPECT_EQ(fila.actualiza(status.handle(), c.soloAbierta), c.esperada);
    const bool escrita = c.esperada == tAlarma::tActualizacion::hecha;
    EXPECT_EQ(status.query("SELECT valorSNMP FROM alarma WHERE idAlarma = 7")[0][0],
              std::optional<std::string>(escrita ? "despues" : "antes"));
  }
}

}  // namespace
