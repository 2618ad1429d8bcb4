// The checkers that end their critical verdict through table alarma:
// heartbeat and output services.
#include <gtest/gtest.h>

#include "banco_checkers.h"
#include "vigil/checker_heartbeat.h"
#include "vigil/checker_svc.h"

namespace {

using namespace norva;

class CheckersAlarma : public vigiltest::BancoCheckers {
 protected:
  // An alarm row of `tipo` created at `creada`, recovered at `recuperada`.
  void alarma(const char* tipo, long creada, const char* recuperada) {
    status_.exec("INSERT INTO alarma (timeCreacion, tipo, timeRecover) VALUES (" + std::to_string(creada) + ", '" +
                 tipo + "', " + vigiltest::sql(recuperada) + ")");
  }
  void servicio(int sid, int lcn, int osid, const char* status) {
    tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status, Audio) VALUES (" +
                 std::to_string(sid) + ", " + std::to_string(lcn) + ", " + std::to_string(osid) + ", " +
                 vigiltest::sql(status) + ", 'x')");
  }
  uint64_t monotonico() const { return reloj_.monotonicMicros() / 1000000u; }
  void aviso() { tralun_.exec("INSERT INTO ordenEnvioTrapChannelMapping (idTralun, valor) VALUES (1, 'x')"); }
  size_t avisos() { return tralun_.query("SELECT * FROM ordenEnvioTrapChannelMapping").size(); }
};

TEST_F(CheckersAlarma, HeartbeatIsRaisedAndEndsWithItsRecovery) {
  tcheckerheartbeat c;
  prepara(c);
  EXPECT_EQ(c.errorHardInmediato(), 1);
  EXPECT_EQ(c.procesaParametro("vigil_HeartbeatTime", "15"), 1);
  EXPECT_EQ(c.heartbeatPeriod, 900);
  EXPECT_EQ(c.procesaParametro("vigil_heartbeattime", "1"), 0);

  const uint64_t inicio = monotonico();
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);  // first check after start
  EXPECT_EQ(c.lastHeartbeat, inicio);
  // Pending: no row, an open row, a NULL recovery: it stays critical.
  reloj_.advance(5000);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  alarma("heartbeat", 1700000000, "0");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  alarma("heartbeat", 1700000001, nullptr);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  // Recovered: OK, and the next heartbeat when more than 900 s have passed
  // since this one was raised (long past here).
  alarma("heartbeat", 1700000002, "1700000100");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.lastHeartbeat, inicio);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  const uint64_t segundo = monotonico();
  alarma("heartbeat", 1700005000, "1");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  reloj_.advance(segundo + 900 - monotonico());  // exactly the period: not yet
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  reloj_.advance(1);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "");
  EXPECT_EQ(c.valorSNMP, "");
}

// The period runs on the monotonic clock: the system clock set a day
// forward does not raise the next heartbeat early (which would then hold
// the next one back for the day once the clock is put back), and set back
// an hour it does not hold it back for that hour.
TEST_F(CheckersAlarma, AClockStepNeitherHastensNorStopsTheHeartbeat) {
  for (const int64_t paso : {int64_t(86400), int64_t(-3600)}) {
    SCOPED_TRACE(paso);
    tcheckerheartbeat c;
    prepara(c);
    c.procesaParametro("vigil_HeartbeatTime", "15");
    const uint64_t levantado = monotonico();
    EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
    alarma("heartbeat", long(reloj_.now()), std::to_string(long(reloj_.now()) + 5).c_str());
    EXPECT_EQ(c.doCheck(), CHECK_OK);
    reloj_.advance(10);
    reloj_.stepWall(paso);
    EXPECT_EQ(c.doCheck(), CHECK_OK);
    reloj_.advance(170);
    EXPECT_EQ(c.doCheck(), CHECK_OK);
    reloj_.stepWall(-paso);  // put back after 180 s
    reloj_.advance(levantado + 900 - monotonico());
    EXPECT_EQ(c.doCheck(), CHECK_OK);
    reloj_.advance(1);
    EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  }
}

// The monotonic reading counts from boot: a first check at a reading of 0
// (or below the period) still raises the first heartbeat at once.
TEST(Heartbeat, FirstCheckAtAMonotonicZero) {
  testsupport::FakeClock reloj(1700000000, 0);
  tcheckerheartbeat c;
  c.procesaParametro("vigil_HeartbeatTime", "15");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.lastHeartbeat, uint64_t(0));
}

TEST_F(CheckersAlarma, HeartbeatPeriodDoesNotWrap) {
  tcheckerheartbeat c;
  prepara(c);
  alarma("heartbeat", 1, "1");
  // No number: period 0, a heartbeat after every recovery.
  EXPECT_EQ(c.procesaParametro("vigil_HeartbeatTime", "x15"), 1);
  EXPECT_EQ(c.heartbeatPeriod, 0);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  reloj_.advance(1);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  // 40000000 minutes (76 years): the last time plus the period is past 32
  // bits, and it is still in the future.
  EXPECT_EQ(c.procesaParametro("vigil_HeartbeatTime", "40000000"), 1);
  EXPECT_EQ(c.heartbeatPeriod, 2400000000LL);
  reloj_.advance(86400);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
}

// Both checkers that wait on alarma read it through the cycle's verdict on
// the table: a select that fails there (the table renamed away) marks it,
// and no other select of it is made in that cycle; an unread table is no
// recovery. The next cycle tries again.
TEST_F(CheckersAlarma, PendingVerdictsReadAlarmaThroughTheCyclesVerdict) {
  tcheckerheartbeat latido;
  tcheckersvc servicios;
  tVeredictoTabla veredicto;
  for (tservicechecker* c : {static_cast<tservicechecker*>(&latido), static_cast<tservicechecker*>(&servicios)}) {
    prepara(*c);
    c->asignaVeredictoAlarma(&veredicto);
  }
  servicio(101, 1, 3, "1");
  aviso();
  EXPECT_EQ(latido.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(servicios.doCheck(), CHECK_CRITICAL);

  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto selects = [&] {
    size_t n = 0;
    for (const std::string& st : status_.statements()) n += st.rfind("SELECT * FROM alarma", 0) == 0;
    return n;
  };
  status_.clearStatements();
  veredicto.nuevoCiclo();
  EXPECT_EQ(latido.doCheck(), CHECK_CRITICAL);
  EXPECT_TRUE(veredicto.ilegible());
  const size_t intentos = selects();
  EXPECT_GE(intentos, 1u);
  EXPECT_EQ(servicios.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(latido.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(selects(), intentos);

  // Back, both rows recovered: the next cycle reads it.
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  alarma("heartbeat", 1, "2");
  alarma("svc", 1, "2");
  EXPECT_EQ(servicios.doCheck(), CHECK_CRITICAL);
  veredicto.nuevoCiclo();
  EXPECT_EQ(servicios.doCheck(), CHECK_OK);
  EXPECT_EQ(latido.doCheck(), CHECK_OK);
}

TEST_F(CheckersAlarma, OutputServicesAfterANotice) {
  tcheckersvc c;
  prepara(c);
  EXPECT_EQ(c.errorHardInmediato(), 1);
  EXPECT_EQ(c.procesaParametro("vigil_enablesvc", "1"), 0);
  servicio(102, 2, 3, "0");
  servicio(101, 1, 3, "1");

  // No notice: OK, nothing read but the notices.
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "");

  aviso();
  aviso();
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(avisos(), 0u);
  EXPECT_EQ(c.valor, "SID/status: 3/1/101/1 3/0/102/2 ");
  EXPECT_EQ(c.valorSNMP, "(2) 3:1:101:1 3:0:102:2 ");

  // Held until the newest "svc" alarm (the row inserted last) is recovered;
  // notices are not read. An earlier row, recovered, whose time reads later
  // (stored while the clock ran a day ahead) does not count.
  aviso();
  tralun_.clearStatements();
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  alarma("svc", 90000, "90060");
  alarma("svc", 10, "0");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_TRUE(tralun_.statements().empty());
  EXPECT_EQ(avisos(), 1u);
  status_.exec("UPDATE alarma SET timeRecover = 30 WHERE timeCreacion = 10");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "SID/status: 3/1/101/1 3/0/102/2 ");  // texts kept

  // The pending notice, same services: OK.
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "OK");
  EXPECT_EQ(c.valorSNMP, "OK");

  // Only the Status's low eight bits count.
  tralun_.exec("UPDATE ServiciosSalida SET Status = 257 WHERE SID = 101");
  aviso();
  EXPECT_EQ(c.doCheck(), CHECK_OK);

  struct {
    const char* cambio;
    std::string valor, valorSNMP;
  } casos[] = {
      {"UPDATE ServiciosSalida SET LCN = 7 WHERE SID = 102", "SID/status: 3/257/101/1 3/0/102/7 ",
       "(2) 3:257:101:1 3:0:102:7 "},
      {"UPDATE ServiciosSalida SET Status = 2 WHERE SID = 102", "SID/status: 3/257/101/1 3/2/102/7 ",
       "(2) 3:257:101:1 3:2:102:7 "},
      {"UPDATE ServiciosSalida SET fk_identificadorOSID = -1 WHERE SID = 101",
       "SID/status: 4294967295/257/101/1 3/2/102/7 ", "(2) 4294967295:257:101:1 3:2:102:7 "},
      // Two rows with one SID: one entry (the later row), both listed.
      {"INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) VALUES (101, 9, 5, 0)",
       "SID/status: 4294967295/257/101/1 3/2/102/7 5/0/101/9 ", "(3) 4294967295:257:101:1 3:2:102:7 5:0:101:9 "},
  };
  long t = 100;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cambio);
    tralun_.exec(caso.cambio);
    aviso();
    EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
    EXPECT_EQ(c.valor, caso.valor);
    EXPECT_EQ(c.valorSNMP, caso.valorSNMP);
    alarma("svc", ++t, "1");
    EXPECT_EQ(c.doCheck(), CHECK_OK);
  }
  ASSERT_EQ(c.serviciosPrevios.size(), 2u);
  EXPECT_EQ(c.serviciosPrevios.at(101).LCN, 9);
}

TEST_F(CheckersAlarma, OutputServicesUnknown) {
  tcheckersvc c;
  prepara(c);
  // No service when a notice arrives: unknown, "NA", and the next check
  // compares again without a notice.
  aviso();
  EXPECT_EQ(c.doCheck(), CHECK_UNKNOWN);
  EXPECT_EQ(c.valor, "NA");
  EXPECT_TRUE(log_.has("doCheck: Error, there aren't services at the output"));
  servicio(101, 1, 3, "1");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valorSNMP, "(1) 3:1:101:1 ");

  // A notice table that cannot be emptied (a reader holds the database):
  // unknown, the notice stays.
  alarma("svc", 1, "1");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  aviso();
  log_.clear();
  reloj_.clearSleeps();
  tralun_.exec("BEGIN");
  tralun_.query("SELECT count(*) FROM ordenEnvioTrapChannelMapping");
  EXPECT_EQ(c.doCheck(), CHECK_UNKNOWN);
  tralun_.exec("COMMIT");
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(log_.count("deleteAll: Error deleting table ordenEnvioTrapChannelMapping"), 3u) << log_.dump();
  EXPECT_TRUE(log_.has("doCheck: Error borrando las ordenes de channel mapping de la base de datos")) << log_.dump();
  EXPECT_EQ(avisos(), 1u);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(avisos(), 0u);
}

// Notices that cannot be read are no answer that nothing changed: no result
// and the texts kept; the notice queued meanwhile is compared next time.
TEST_F(CheckersAlarma, OutputServicesNoticesUnread) {
  tcheckersvc c;
  prepara(c);
  c.valor = "antes";
  tralun_.exec("ALTER TABLE ordenEnvioTrapChannelMapping RENAME TO oculta");
  EXPECT_EQ(c.doCheck(), CHECK_SIN_LECTURA);
  EXPECT_STREQ(c.tablaNoLeida(), "ordenEnvioTrapChannelMapping");
  EXPECT_EQ(c.valor, "antes");
  tralun_.exec("ALTER TABLE oculta RENAME TO ordenEnvioTrapChannelMapping");
  servicio(101, 1, 3, "1");
  aviso();
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
}

}  // namespace
