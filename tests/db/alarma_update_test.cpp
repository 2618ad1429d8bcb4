// The update of an alarm row: by its idAlarma and its kind, and, when the
// writer asks, only while the row is still open (an open alarm must never
// write into a closed row that holds its id, as a file put back from an
// older copy may).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/tAlarma.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using norvadb::tAlarma;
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
