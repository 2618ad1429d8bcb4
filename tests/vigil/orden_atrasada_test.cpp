// An ERROR SMS order inserted after the system clock was set back reads
// older than its row: the row's creation time must come down to the
// order's, or a later run does not find that ERROR among the outage's
// orders (its RECOVER lost, or the ERROR queued twice). Here that write of
// the row cannot be made in the cycle the order goes in.
#include <algorithm>

#include "banco_recuperaciones.h"
#include "dbfixture/statement_faults.h"

namespace {

using namespace norva;
using namespace vigiltest;

const char* const kErrorAnterior = "ERROR. temperatura: Temperatura 61";
const char* const kError = "ERROR. temperatura: Temperatura 70";
const char* const kRecover = "RECOVER. temperatura: Temperatura 40";

// The orders after a restart, run 1 having queued the ERROR of the open
// outage or not (killed before it reached the file): that ERROR once at
// most, and once when the service still fails; when it is back, its
// RECOVER after it iff the ERROR went out.
void esperaUnErrorYSuRecover(const std::vector<std::string>& ordenes, bool falla) {
  ASSERT_FALSE(ordenes.empty());
  EXPECT_EQ(ordenes[0], kErrorAnterior);
  const std::vector<std::string> deLaSalida(ordenes.begin() + 1, ordenes.end());
  const size_t errores = size_t(std::count(deLaSalida.begin(), deLaSalida.end(), kError));
  EXPECT_EQ(deLaSalida.size(), falla ? 1u : 2 * errores) << ::testing::PrintToString(ordenes);
  EXPECT_EQ(errores, falla ? 1u : errores <= 1 ? errores : 1u) << ::testing::PrintToString(ordenes);
  if (!falla && errores == 1) {
    EXPECT_EQ(deLaSalida, (std::vector<std::string>{kError, kRecover}));
  }
}

// Run 1 stores the row of a new temperatura outage while the inserts into
// ordenSms are refused; the clock is set back an hour; the ERROR goes in as
// `alarma` is renamed away, or its updates are refused, for one cycle; run 1
// goes on two cycles with the table back and is killed. Run 2 finds the
// ERROR: with the service OK it closes the row with its RECOVER, still
// failing it does not queue the ERROR again.
TEST_F(Recuperaciones, ARowWhoseTimeCouldNotComeDownToItsErrorsGetsItLater) {
  for (const bool renombrada : {true, false}) {
    for (const bool falla : {false, true}) {
      SCOPED_TRACE(std::string(renombrada ? "alarma renamed away" : "updates of alarma refused") +
                   (falla ? ", failing in run 2" : ", OK in run 2"));
      {
        auto ctl = errorRetenidoTrasOtraSalida();
        ASSERT_EQ(cuenta("timeRecover = 0"), "1");
        ASSERT_EQ(ctl->smsEnEspera(), 1u);
        reloj_.stepWall(-3600);
        status_.exec("DROP TRIGGER lleno");
        if (renombrada) {
          status_.exec("ALTER TABLE alarma RENAME TO fuera");
        } else {
          status_.exec("CREATE TRIGGER sin_update BEFORE UPDATE ON alarma BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        ctl->ciclo();
        ASSERT_EQ(ordenesEnCola(), (std::vector<std::string>{kErrorAnterior, kError}));
        if (renombrada) {
          status_.exec("ALTER TABLE fuera RENAME TO alarma");
        } else {
          status_.exec("DROP TRIGGER sin_update");
        }
        ctl->ciclo();
        ctl->ciclo();
      }  // killed
      auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
      for (int i = 0; i < 3; ++i) ctl->ciclo();
      std::vector<std::string> esperados{kErrorAnterior, kError};
      if (!falla) esperados.push_back("RECOVER. temperatura: Temperatura 40");
      EXPECT_EQ(ordenesEnCola(), esperados);
      EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
      EXPECT_EQ(cuenta("1"), "2");
    }
  }
}

}  // namespace

namespace {

using namespace norva;
using namespace vigiltest;

// Run 1's held ERROR of row 2 goes in after the clock was set back an hour,
// and the process is killed right after that insert (nothing later reaches
// the files). The ERROR and the row's time come down together or not at
// all: the restart queues the ERROR once in all, and the RECOVER when the
// service is back.
TEST_F(Recuperaciones, AKillRightAfterAnErrorsInsertLeavesItsRowFindingIt) {
  for (const bool falla : {false, true}) {
    SCOPED_TRACE(falla ? "failing in run 2" : "OK in run 2");
    std::unique_ptr<tControladorAlarmas> muerto;
    {
      auto ctl = errorRetenidoTrasOtraSalida();
      reloj_.stepWall(-3600);
      status_.exec("DROP TRIGGER lleno");
      testsupport::StatementFaults fallos;
      bool insertada = false;
      fallos.rule([&insertada](size_t, const testsupport::SeenStatement& s) {
        if (insertada) return testsupport::resultUnder(testsupport::Fault::IoError, s);
        insertada = s.sql.rfind("INSERT INTO ordenSms", 0) == 0 && s.sql.find(kError) != std::string::npos;
        return tFalloSentencia{};
      });
      ctl->ciclo();
      ASSERT_TRUE(insertada);
      muerto = std::move(ctl);  // killed: never run again
    }
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    esperaUnErrorYSuRecover(ordenesEnCola(), falla);
    EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
  }
}

// The disk fails the ERROR's insert (or the row's time) inside their
// transaction, and SQLite takes the transaction back: the attempts that
// follow run outside it. The ERROR goes in once all the same, and its row
// reads no later than it.
TEST_F(Recuperaciones, AnIoErrorInsideTheErrorsTransactionQueuesItOnce) {
  for (const char* sentencia : {"INSERT INTO ordenSms", "UPDATE alarma SET timeCreacion"}) {
    SCOPED_TRACE(sentencia);
    auto ctl = errorRetenidoTrasOtraSalida();
    reloj_.stepWall(-3600);
    status_.exec("DROP TRIGGER lleno");
    testsupport::StatementFaults fallos;
    bool fallada = false;
    fallos.rule([&fallada, sentencia](size_t, const testsupport::SeenStatement& s) {
      if (fallada || !s.inTransaction || s.sql.rfind(sentencia, 0) != 0) return tFalloSentencia{};
      fallada = true;
      return testsupport::resultUnder(testsupport::Fault::IoError, s);
    });
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    ASSERT_TRUE(fallada);
    EXPECT_EQ(ordenesEnCola(), (std::vector<std::string>{kErrorAnterior, kError}));
    EXPECT_EQ(*status_.query("SELECT count(*) FROM alarma a, ordenSms o WHERE a.idAlarma = 2 AND o.texto = '" +
                             std::string(kError) + "' AND a.timeCreacion <= o.timeCreacion")[0][0],
              "1");
  }
}

// Row 1 (the earlier outage) reads later than the time outage 2's ERROR
// goes in at after the clock was set back: row 2's time still comes down to
// its ERROR's, below row 1's, so that a restart finds that ERROR.
TEST_F(Recuperaciones, ARowComesDownToItsErrorEvenBelowAnEarlierRowOfItsKind) {
  for (const bool falla : {false, true}) {
    SCOPED_TRACE(falla ? "failing in run 2" : "OK in run 2");
    {
      auto ctl = errorRetenidoTrasOtraSalida();
      status_.exec("UPDATE alarma SET timeCreacion = 1699999000 WHERE idAlarma = 1");
      reloj_.stepWall(-3600);
      status_.exec("DROP TRIGGER lleno");
      ctl->ciclo();
      ASSERT_EQ(ordenesEnCola(), (std::vector<std::string>{kErrorAnterior, kError}));
    }  // killed
    EXPECT_EQ(cuenta("idAlarma = 2 AND timeCreacion < 1699999000"), "1");
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    esperaUnErrorYSuRecover(ordenesEnCola(), falla);
    EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
  }
}

// alarma is renamed away as temperatura turns HARD: its ERROR goes out
// without the row once it has waited its minute, after the clock was set
// back an hour; the table comes back and the row is stored. The row takes
// its ERROR's time, earlier than the alarm's, so that a restart finds it.
TEST_F(Recuperaciones, ARowStoredAfterItsErrorTakesTheErrorsTime) {
  for (const bool falla : {false, true}) {
    SCOPED_TRACE(falla ? "failing in run 2" : "OK in run 2");
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    status_.exec("UPDATE alarma SET timeRecover = 1699990100, valorRecover = 'Temperatura 40'");
    errorDeLaEjecucionAnterior();
    {
      status_.exec("ALTER TABLE alarma RENAME TO fuera");
      auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico}))});
      ctl->ciclo();
      reloj_.stepWall(-3600);
      for (int i = 0; i < 8 && ordenes("ERROR. temperatura: Temperatura 70") == 0; ++i) ctl->ciclo();
      ASSERT_EQ(ordenesEnCola(), (std::vector<std::string>{kErrorAnterior, kError}));
      status_.exec("ALTER TABLE fuera RENAME TO alarma");
      ctl->ciclo();
      ASSERT_EQ(cuenta("timeRecover = 0"), "1");
    }  // killed
    EXPECT_EQ(*status_.query("SELECT count(*) FROM alarma a, ordenSms o WHERE a.timeRecover = 0 AND "
                             "o.texto LIKE 'ERROR. temperatura: Temperatura 70' AND a.timeCreacion <= o.timeCreacion")[0][0],
              "1");
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    esperaUnErrorYSuRecover(ordenesEnCola(), falla);
    EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
  }
}

}  // namespace
