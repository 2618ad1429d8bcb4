// The change count of output-power orders kept in paramStatus
// ("atenuation_pasos_<address>") across orders, restarts, failed writes and
// the GSM controller's purge of old status rows: each order gets its own
// eleven changes, with step sizes from its own last difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco_sigwatch.h"
#include "cellwarden/estado_modem.h"
#include "sigwatch/potencia.h"

namespace {

using namespace norva;

class PotenciaPasos : public banco::Sigwatch {
 protected:
  PotenciaPasos() {
    testing::internal::CaptureStderr();  // the failed writes' error lines
    reloj_.onSleep([] {});
  }
  ~PotenciaPasos() override { testing::internal::GetCapturedStderr(); }

  // No order, no count row, nothing kept in memory; attenuation 20 on the
  // module at address 3: each case of a table starts from this.
  void deNuevo() {
    tralun_.exec("DELETE FROM ordenCambiarPotSalida");
    status_.exec("DELETE FROM paramStatus");
    sw_.potencia.clear();
    atte(3, 20);
  }
  std::string orden(int objetivo) {
    tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (3, '" + std::to_string(objetivo) + "')");
    return *tralun_.query("SELECT max(idOrdenCambiarPotSalida) FROM ordenCambiarPotSalida")[0][0];
  }
  std::vector<std::string> ordenes() {
    std::vector<std::string> v;
    for (const auto& r : tralun_.query("SELECT idOrdenCambiarPotSalida FROM ordenCambiarPotSalida ORDER BY 1"))
      v.push_back(*r[0]);
    return v;
  }
  // One reading at `nivel` 15 s after the last; the change it queued ("" for
  // none), then taken by the module without moving the level.
  std::string lectura(int nivel) {
    reloj_.advance(15);
    checkAttenuation(sw_, 3, nivel);
    const std::vector<std::string> c = cambios();
    tralun_.exec("DELETE FROM variableModuloModif");
    return c.empty() ? "" : c.back();
  }
  // Readings at `nivel` until the order ends: the changes queued.
  std::vector<std::string> hastaElFin(int nivel) {
    std::vector<std::string> v;
    for (int i = 0; i < 40 && (i == 0 || sw_.potencia[3].activo); ++i) {
      const std::string c = lectura(nivel);
      if (!c.empty()) v.push_back(c);
    }
    return v;
  }
  void noEscribePasos() {
    status_.exec("CREATE TRIGGER no_pasos_u BEFORE UPDATE ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN SELECT RAISE(ABORT, 'busy'); END");
    status_.exec("CREATE TRIGGER no_pasos_i BEFORE INSERT ON paramStatus WHEN new.nombre LIKE 'atenuation_pasos%' "
                 "BEGIN SELECT RAISE(ABORT, 'busy'); END");
  }
  void escribePasos() {
    status_.exec("DROP TRIGGER no_pasos_u");
    status_.exec("DROP TRIGGER no_pasos_i");
  }
};

// Eleven changes from an attenuation of 20 at level 4000 toward 5000 (the
// module never moves): the first a full step down to 0 (no earlier
// difference), then 0 again.
const std::vector<std::string> kOnceBajando(11, "3:KOP_12=0");

// Order 1 makes five changes; order 2 replaces it and ends at once; the
// table is empty, so the next order gets row id 1 again. That order is
// another one: it gets its own eleven changes and its first step is sized
// from no earlier difference, within one run and after a restart.
TEST_F(PotenciaPasos, AnOrderThatGetsAnEndedOrdersRowIdStartsFromNothing) {
  for (const bool reinicio : {false, true}) {
    SCOPED_TRACE(reinicio ? "restart before the third order" : "one run");
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 5 1000 5000");
    orden(6000);
    EXPECT_EQ(lectura(6000), "") << "the replacing order ends at once";
    EXPECT_FALSE(sw_.potencia[3].activo);
    EXPECT_TRUE(ordenes().empty());
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
    if (reinicio) sw_.potencia.clear();
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(hastaElFin(4000), kOnceBajando);
    EXPECT_EQ(paramStatus("atenuation_status"), "0");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
  }
}

// A replacing order starts at 0 changes with the last difference of the
// order it replaces: after steps down, a level above the new target gets
// one step up at a time.
TEST_F(PotenciaPasos, AReplacingOrderStartsAtNoChangesAndKeepsTheLastDifference) {
  atte(3, 20);
  orden(5000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lectura(4000), "3:KOP_12=0");
  orden(3000);
  checkAttenuation(sw_, 3, 4000);  // taken between two steps
  EXPECT_EQ(sw_.potencia[3].pasos, 0);
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "") << "the replaced order's count is cleared";
  EXPECT_EQ(ordenes(), (std::vector<std::string>{"2"}));
  std::vector<std::string> esperados(11, "3:KOP_12=46");
  esperados[0] = "3:KOP_12=21";
  EXPECT_EQ(hastaElFin(4000), esperados);
}

// The order ends while its count row cannot be written: the order stays in
// the table (so its row id is not given again) until the row is cleared;
// a restart in between takes up that same order, which ends at once. The
// next order, with the same row id, gets its own eleven changes.
TEST_F(PotenciaPasos, ACountRowNotClearedIsClearedLaterAndNeverTakenUpByAnotherOrder) {
  for (const bool reinicio : {false, true}) {
    SCOPED_TRACE(reinicio ? "restart while the clear is pending" : "one run");
    deNuevo();
    ASSERT_EQ(orden(5000), "1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
    noEscribePasos();
    EXPECT_EQ(lectura(5000), "");
    EXPECT_FALSE(sw_.potencia[3].activo);
    EXPECT_EQ(paramStatus("atenuation_status"), "0");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 5 1000 5000");
    EXPECT_EQ(ordenes(), (std::vector<std::string>{"1"})) << "kept while its count names it";
    EXPECT_EQ(lectura(5000), "");
    EXPECT_EQ(ordenes(), (std::vector<std::string>{"1"}));
    escribePasos();
    if (reinicio) sw_.potencia.clear();
    EXPECT_EQ(lectura(5000), "");
    EXPECT_EQ(paramStatus("atenuation_pasos_3"), "");
    EXPECT_TRUE(ordenes().empty());
    ASSERT_EQ(orden(5000), "1");
    EXPECT_EQ(hastaElFin(4000), kOnceBajando);
  }
}

// The first order a (re)started controller takes goes on from the count
// row only when the row names that same order, by row id and target; a row
// of another order (one that left the table some other way, or an earlier
// form of the row) is cleared and the order gets its own eleven changes.
TEST_F(PotenciaPasos, ARestartTakesUpOnlyTheCountOfTheSameOrder) {
  struct {
    std::vector<const char*> filas;
    size_t cambios;
    const char* primero;
  } casos[] = {
      {{"1 5 1000 5000"}, 6, "3:KOP_12=19"},  // after a step up, one step down
      {{"1 5 -1000 5000"}, 6, "3:KOP_12=0"},
      {{"1 5 1000 6000"}, 11, "3:KOP_12=0"},
      {{"1 5 1000"}, 11, "3:KOP_12=0"},
      {{"2 5 1000 5000"}, 11, "3:KOP_12=0"},
      {{"1 x 1000 5000"}, 11, "3:KOP_12=0"},
      {{""}, 11, "3:KOP_12=0"},
      {{}, 11, "3:KOP_12=0"},
      {{"1 5 1000 5000", "1 7 1000 5000"}, 11, "3:KOP_12=0"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.filas.empty() ? "no row" : c.filas.back());
    deNuevo();
    for (const char* f : c.filas)
      status_.exec(std::string("INSERT INTO paramStatus (time, nombre, valor) VALUES (") +
                   std::to_string(reloj_.now()) + ", 'atenuation_pasos_3', '" + f + "')");
    ASSERT_EQ(orden(5000), "1");
    const std::vector<std::string> v = hastaElFin(4000);
    EXPECT_EQ(v.size(), c.cambios);
    if (!v.empty()) {
      EXPECT_EQ(v[0], c.primero);
    }
    for (const auto& r : status_.query("SELECT valor FROM paramStatus WHERE nombre = 'atenuation_pasos_3'"))
      EXPECT_EQ(r[0].value_or("NULL"), "");
  }
}

// A step's count that could not be written is written at a later reading:
// a restart after it goes on from the right count.
TEST_F(PotenciaPasos, AStepCountNotWrittenIsWrittenLater) {
  atte(3, 20);
  orden(5000);
  EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  noEscribePasos();
  EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 1 1000 5000");
  escribePasos();
  checkAttenuation(sw_, 3, 6000);  // no step due
  EXPECT_TRUE(cambios().empty());
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 2 1000 5000");
  sw_.potencia.clear();
  EXPECT_EQ(hastaElFin(6000).size(), 9u);
}

// An order that waits an hour for its next step (a change left pending),
// while the GSM controller purges status rows older than 600 s before every
// reading, and the controller restarts: the order still gets eleven changes
// in all.
TEST_F(PotenciaPasos, TheCountOfAWaitingOrderOutlivesThePurgeOfOldStatusRows) {
  atte(3, 20);
  orden(5000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lectura(6000), "3:KOP_12=46");
  tralun_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
               "VALUES ('KOP_12', 3, '25', '0')");
  for (int i = 0; i < 60; ++i) {
    reloj_.advance(60);
    ASSERT_TRUE(borraParamStatusAntiguos(status_.handle(), 600));
    checkAttenuation(sw_, 3, 6000);
  }
  EXPECT_EQ(paramStatus("atenuation_pasos_3"), "1 4 1000 5000");
  tralun_.exec("DELETE FROM variableModuloModif");
  sw_.potencia.clear();
  ASSERT_TRUE(borraParamStatusAntiguos(status_.handle(), 600));
  EXPECT_EQ(hastaElFin(6000).size(), 7u);
}

}  // namespace
