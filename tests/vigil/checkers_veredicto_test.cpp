// The heartbeat and svc checkers read table alarma through the controller's
// verdict of the cycle on it, as every other reader there does: with the
// table gone, their pending verdicts cost the cycle no statement of their
// own once the table has failed in it.
#include <memory>

#include "banco_recuperaciones.h"
#include "vigil/checker_heartbeat.h"
#include "vigil/checker_svc.h"

namespace {

using namespace norva;
using namespace vigiltest;

class VeredictoCheckers : public Recuperaciones {};

template <class C>
std::unique_ptr<tservicechecker> crea() {
  return std::unique_ptr<tservicechecker>(new C());
}

// alarma renamed away, heartbeat and svc both pending beside an alarm that
// is HARD for good: each cycle makes one failing select of alarma at most
// and lasts its pause plus that statement's attempts; once the table is
// back, rows recovered by the trap sender end both verdicts.
TEST_F(VeredictoCheckers, HeartbeatAndSvcWaitOnAnUnreadableTableAtNoCostOfTheirOwn) {
  config_.exec("DELETE FROM configuracion");
  for (const char* s : {"heartbeat", "svc", "temperatura"}) ajuste(std::string("vigil_enable") + s, "1");
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) VALUES (101, 1, 3, 1)");
  tralun_.exec("INSERT INTO ordenEnvioTrapChannelMapping (idTralun, valor) VALUES (1, 'x')");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  const tTablaCheckers tabla = {{"heartbeat", false, crea<tcheckerheartbeat>},
                                {"svc", false, crea<tcheckersvc>},
                                entrada("temperatura", inmediato({kCritico}))};
  auto ctl = arranca(tabla);
  const uint64_t cicloMaximo = tControladorAlarmas::kPausaCiclo + 21u;  // one select's attempts: 1 + ... + 6 s
  for (int ciclo = 0; ciclo < 6; ++ciclo) {
    SCOPED_TRACE("cycle " + std::to_string(ciclo));
    log_.clear();
    const uint64_t antes = reloj_.monotonicMicros();
    ctl->ciclo();
    EXPECT_LE((reloj_.monotonicMicros() - antes) / 1000000u, cicloMaximo);
    EXPECT_LE(log_.count("Error reading data table alarma . Attempt: 0") +
                  log_.count("Error updating register data in table alarma . Attempt: 0"),
              1u)
        << log_.dump();
  }
  EXPECT_EQ(ctl->alarmasHard().size(), 3u);

  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  ctl->ciclo();  // the rows stored
  status_.exec("UPDATE alarma SET timeRecover = 1700000500 WHERE tipo IN ('heartbeat', 'svc')");
  ctl->ciclo();
  EXPECT_EQ(ctl->alarmasHard().count("heartbeat"), 0u);
  EXPECT_EQ(ctl->alarmasHard().count("svc"), 0u);
  EXPECT_EQ(ctl->alarmasHard().count("temperatura"), 1u);
}

}  // namespace
