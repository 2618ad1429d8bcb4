// An ERROR SMS order inserted after the system clock was set back reads
// older than its row: the row's creation time must come down to the
// order's, or a later run does not find that ERROR among the outage's
// orders (its RECOVER lost, or the ERROR queued twice). Here that write of
// the row cannot be made in the cycle the order goes in.
#include "banco_recuperaciones.h"

namespace {

using namespace norva;
using namespace vigiltest;

// Run 1 stores the row of a new temperatura outage while the inserts into
// ordenSms are refused; the clock is set back an hour; the ERROR goes in as
// `alarma` is renamed away, or its updates are refused, for one cycle; run 1
// goes on two cycles with the table back and is killed. Run 2 finds the
// ERROR: with the service OK it closes the row with its RECOVER, still
// failing it does not queue the ERROR again.
TEST_F(Recuperaciones, ARowWhoseTimeCouldNotComeDownToItsErrorsGetsItLater) {
  const char* const kErrorAnterior = "ERROR. temperatura: Temperatura 61";
  const char* const kError = "ERROR. temperatura: Temperatura 70";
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
