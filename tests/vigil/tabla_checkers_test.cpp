// The controller with the daemon's own checkers on a KRO-310 unit with every
// service on: the settings reach the checkers, and the database state turns
// into the alarms of the right services with the checkers' texts.
#include "vigil/tabla_checkers.h"

#include <gtest/gtest.h>

#include "banco_checkers.h"
#include "vigil/controlador_alarmas.h"

namespace {

using namespace norva;
using testsupport::DbRow;

// The fixture gives access to the tralun_, status_ and config_ databases that the controller reads
// and writes.
class TablaCheckers : public vigiltest::BancoCheckers {
 protected:
  void ajuste(const std::string& nombre, const std::string& valor) {
    // The name and value are pasted straight into the SQL text, so they must not contain quotes.
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  std::vector<DbRow> alarmas() {
    // The fourth column comes back as "0" or "1", and sorting by tipo keeps the expected vectors
    // in a fixed order.
    return status_.query("SELECT tipo, valor, valorSNMP, timeRecover > 0 FROM alarma ORDER BY tipo");
  }
};

TEST_F(TablaCheckers, ServicesByUnitModel) {
  struct {
    const char* modelo;
    size_t servicios;
  } casos[] = {{"KRO-220", 6}, {"KRO-310", 10}};
  for (const auto& c : casos) {
    // Clearing the configuration lets each case see only its own model setting.
    config_.exec("DELETE FROM configuracion");
    ajuste("siglevelctl_modelolector", c.modelo);
    tControladorAlarmas ctl;
    ctl.creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), 60);
    // KRO-220 is expected to give 6 services and KRO-310 10, the same count as the ten
    // vigil_enable switches in the next test.
    EXPECT_EQ(ctl.servicios().size(), c.servicios) << c.modelo;
  }
}

TEST_F(TablaCheckers, DatabaseStateBecomesAlarms) {
  ajuste("siglevelctl_modelolector", "KRO-310");
  for (const char* s : {"temperatura", "tralunstats", "nummodulos", "cam", "ber", "heartbeat", "svc", "syncadquired",
                        "modulealarm", "nivelsalida"})
    ajuste(std::string("vigil_enable") + s, "1");
  ajuste("vigil_nummodulos", "2");
  ajuste("vigil_maxBER", "020105");
  ajuste("vigil_minnivelsalida_ana", "60");
  ajuste("vigil_maxnivelsalida_ana", "80");
  ajuste("vigil_HeartbeatTime", "15");
  modulo(1, "0", "0", 8, 0, "40", "0");
  modulo(2, "0", "0", 8, 0, "40", "0");
  // Both modules get the same output level, sync flag and reading, so only the two faulty
  // variables below should raise module alarms.
  for (int d = 1; d <= 2; ++d) {
    variable("KOP_10", d, "474", "fout");
    variable("KOP_5", d, "1", "sync");
    lectura(100 + d, d, "7000", 0, "60");
  }
  variable("ZOX9_71", 1, "1");       // CAM error
  variable("ZOX9_25", 2, "030105");  // 3.01e-5: over the maximum
  tralun_.exec("INSERT INTO tralunStats (time, periodoIntentosEnvio, periodoIntentosFallidos) VALUES (1, 80, 0)");
  tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) VALUES (101, 1, 3, 1)");
  tralun_.exec("INSERT INTO ordenEnvioTrapChannelMapping (idTralun, valor) VALUES (1, 'x')");

  tControladorAlarmas ctl;
  ctl.creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), 60);
  // heartbeat and svc turn HARD at their first failing check, the others at
  // their eleventh.
  ctl.ciclo();
  EXPECT_EQ(alarmas(), (std::vector<DbRow>{{"heartbeat", "", "", "0"},
                                           {"svc", "SID/status: 3/1/101/1 ", "(1) 3:1:101:1 ", "0"}}));
  // After these nine cycles, ten have run in total and ber and cam are still SOFT.
  for (int i = 0; i < 9; ++i) ctl.ciclo();
  EXPECT_EQ(alarmas().size(), 2u);
  ctl.ciclo();
  // The alarm value texts name the module: cam is set on module 1 and BER on module 2, giving " 1"
  // and " 2".
  EXPECT_EQ(alarmas(), (std::vector<DbRow>{{"ber", " 2", "2 ", "0"},
                                           {"cam", " 1", "1 ", "0"},
                                           {"heartbeat", "", "", "0"},
                                           {"svc", "SID/status: 3/1/101/1 ", "(1) 3:1:101:1 ", "0"}}));

  // The module state mends, and the trap sender marks its two alarms.
  tralun_.exec("UPDATE variableModulo SET valor = '0' WHERE idTipoVariableModulo = 'ZOX9_71'");
  tralun_.exec("UPDATE variableModulo SET valor = '010105' WHERE idTipoVariableModulo = 'ZOX9_25'");
  // Setting timeRecover by hand stands for the trap sender having sent these two alarms.
  status_.exec("UPDATE alarma SET timeRecover = 1 WHERE tipo IN ('heartbeat', 'svc')");
  ctl.ciclo();
  // One cycle is enough for ber and cam to recover. They get timeRecover set and an empty
  // valorSNMP, while heartbeat and svc keep their texts and show only the marks made above.
  EXPECT_EQ(alarmas(), (std::vector<DbRow>{{"ber", " 2", "", "1"},
                                           {"cam", " 1", "", "1"},
                                           {"heartbeat", "", "", "1"},
                                           {"svc", "SID/status: 3/1/101/1 ", "(1) 3:1:101:1 ", "1"}}));
  EXPECT_EQ(status_.query("SELECT valorRecover FROM alarma WHERE tipo IN ('ber', 'cam')"),
            (std::vector<DbRow>{{"OK"}, {"OK"}}));
}

}  // namespace
