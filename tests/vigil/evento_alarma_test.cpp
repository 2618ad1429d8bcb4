// The pending alarm and its row of alarma: first save (insert, or the open
// row of an earlier run continued), later updates, SNMP refresh, saves that
// failed and are made again, and the newest alarm of a kind.
#include "vigil/evento_alarma.h"

#include <gtest/gtest.h>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "temp_root.h"

namespace {

using norva::tEventoAlarma;
using testsupport::DbRow;

class EventoAlarma : public ::testing::Test {
 protected:
  EventoAlarma() : status_(testsupport::Schema::Status, root_.path("/db/status.db")) {}
  std::vector<DbRow> filas() {
    return status_.query(
        "SELECT idAlarma, timeCreacion, tipo, valor, timeAck, timeRecover, valorRecover, flapping, valorSNMP "
        "FROM alarma ORDER BY idAlarma");
  }
  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_{1700000000};
  testsupport::TestDb status_;
};

TEST_F(EventoAlarma, FirstSaveInsertsThenUpdatesWhatChanged) {
  tEventoAlarma a("temperatura", "Temperatura 60", "60");
  EXPECT_EQ(a.timeCreacion, 1700000000);
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  ASSERT_EQ(filas().size(), 1u);
  EXPECT_EQ(filas()[0], (DbRow{"1", "1700000000", "temperatura", "Temperatura 60", std::nullopt, "0", "", "0", "60"}));
  EXPECT_TRUE(a.guardada());

  // The next save writes only what changed since the insert.
  status_.clearStatements();
  a.valor = "Temperatura 61";
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(status_.statements(),
            std::vector<std::string>{"UPDATE alarma SET  valor = 'Temperatura 61'  WHERE idAlarma = '1' AND tipo LIKE 'temperatura'"});
  // A save that changes nothing sends nothing.
  status_.clearStatements();
  EXPECT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_TRUE(status_.statements().empty());

  reloj_.advance(100);
  a.recupera("Temperatura 40", "40");
  a.recupera("otra", "otra");  // a second recovery changes nothing
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(filas()[0], (DbRow{"1", "1700000000", "temperatura", "Temperatura 61", std::nullopt, "1700000100",
                               "Temperatura 40", "0", "40"}));
  EXPECT_EQ(status_.statements().back(),
            "UPDATE alarma SET  timeRecover = '1700000100' , valorRecover = 'Temperatura 40' , valorSNMP = '40'  "
            "WHERE idAlarma = '1' AND tipo LIKE 'temperatura'");
}

TEST_F(EventoAlarma, FirstSaveContinuesTheNewestOpenRow) {
  status_.exec("INSERT INTO alarma VALUES (7, 1500000000, 'temperatura', 'acabada', NULL, 1650000000, '', 0, 'x')");
  status_.exec("INSERT INTO alarma VALUES (8, 1600000000, 'temperatura', 'mas viejo', NULL, 0, '', 0, 'x')");
  status_.exec("INSERT INTO alarma VALUES (9, 1690000000, 'temperatura', 'viejo', 55, 0, '', 0, 'x')");
  status_.exec("INSERT INTO alarma VALUES (10, 1680000000, 'cam', 'otra', NULL, 1680000000, '', 0, 'x')");
  tEventoAlarma a("TEMPERATURA", "nuevo", "y");  // LIKE: letter case does not count
  a.flapping = true;
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(a.creacionFilaContinuada(), 1690000000);
  EXPECT_EQ(a.timeCreacion, 1690000000);  // the outage began with the row
  const auto f = filas();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2], (DbRow{"9", "1690000000", "TEMPERATURA", "nuevo", "55", "0", "", "1", "y"}));
}

// The newest row of a kind is the one inserted last, whatever its time
// reads: the system clock may have been set back or forward between two
// rows. The first save and a leftover row's closing both look at that row
// alone.
TEST_F(EventoAlarma, TheNewestRowIsTheOneInsertedLast) {
  struct Caso {
    const char* nombre;
    const char* filas;
    const char* continuada;  // the row taken up; null: none (a new row is inserted)
  } casos[] = {
      {"the last row open, reading older (clock set back)",
       "(5, 1700000000, 'cam', 'a', NULL, 1700000050, '', 0, ''), (6, 1699996500, 'cam', 'b', NULL, 0, '', 0, '')",
       "6"},
      {"the last row recovered, an earlier one open reading newer (clock set forward)",
       "(5, 1700086400, 'cam', 'a', NULL, 0, '', 0, ''), (6, 1700000100, 'cam', 'b', NULL, 1700000200, '', 0, '')",
       nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    status_.exec("DELETE FROM alarma");
    status_.exec(std::string("INSERT INTO alarma VALUES ") + c.filas);
    tEventoAlarma cierre("cam", "", "");
    cierre.recupera("bien", "");
    EXPECT_EQ(cierre.tomaFilaAbierta(status_.handle()), c.continuada != nullptr ? 1 : 0);
    EXPECT_EQ(cierre.idFila(), c.continuada != nullptr ? c.continuada : "");
    tEventoAlarma a("cam", "c", "");
    ASSERT_EQ(a.guarda(status_.handle()), 1);
    EXPECT_EQ(a.idFila(), c.continuada != nullptr ? c.continuada : "7");
    EXPECT_EQ(filas().size(), c.continuada != nullptr ? 2u : 3u);
  }
}

// An open row whose creation time cannot be read is continued as a row
// without one: the outage is dated by this alarm, never by a made-up time.
TEST_F(EventoAlarma, OpenRowWithoutAReadableTimeTakesTheAlarmsOwn) {
  for (const char* hora : {"NULL", "'x'", "'99999999999999'"}) {
    SCOPED_TRACE(hora);
    status_.exec("DELETE FROM alarma");
    status_.exec(std::string("INSERT INTO alarma VALUES (7, ") + hora + ", 'cam', 'viejo', NULL, 0, '', 0, '')");
    tEventoAlarma a("cam", "nuevo", "");
    ASSERT_EQ(a.guarda(status_.handle()), 1);
    EXPECT_EQ(a.creacionFilaContinuada(), 0);
    EXPECT_EQ(a.timeCreacion, 1700000000);
    const auto f = filas();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], (DbRow{"7", "1700000000", "cam", "nuevo", std::nullopt, "0", "", "0", ""}));
  }
}

// A row left open, closed by a later run that sees its service OK: only the
// recovery columns are written; nothing to close gives 0, a locked table -1.
TEST_F(EventoAlarma, TakingUpALeftoverRowWritesOnlyTheRecovery) {
  tEventoAlarma nada("temperatura", "", "");
  EXPECT_EQ(nada.tomaFilaAbierta(status_.handle()), 0);
  status_.exec("INSERT INTO alarma VALUES (7, 1690000000, 'temperatura', 'Temperatura 61', 55, 0, '', 0, '61')");
  status_.lock();
  EXPECT_EQ(nada.tomaFilaAbierta(status_.handle()), -1);
  status_.unlock();

  const std::string ahora = std::to_string(reloj_.now());
  tEventoAlarma a("temperatura", "", "");
  a.recupera("Temperatura 40", "40");
  a.flapping = true;
  ASSERT_EQ(a.tomaFilaAbierta(status_.handle()), 1);
  EXPECT_EQ(a.timeCreacion, 1690000000);
  status_.clearStatements();
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(status_.statements(),
            std::vector<std::string>{"UPDATE alarma SET  timeRecover = '" + ahora +
                                     "' , valorRecover = 'Temperatura 40' , flapping = '1' , valorSNMP = '40'  "
                                     "WHERE idAlarma = '7' AND tipo LIKE 'temperatura'"});
  EXPECT_EQ(filas()[0], (DbRow{"7", "1690000000", "temperatura", "Temperatura 61", "55", ahora,
                               "Temperatura 40", "1", "40"}));
}

TEST_F(EventoAlarma, FirstSaveInsertsWhenTheNewestRowIsRecovered) {
  status_.exec("INSERT INTO alarma VALUES (1, 1500000000, 'cam', 'a', NULL, 0, '', 0, '')");
  status_.exec("INSERT INTO alarma VALUES (2, 1600000000, 'cam', 'b', NULL, 1600000500, 'ok', 0, '')");
  tEventoAlarma a("cam", "c", "");
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(a.creacionFilaContinuada(), 0);
  EXPECT_EQ(filas().size(), 3u);
  EXPECT_EQ(filas()[2][0], "3");
}

// A '%' in a text never breaks the statement; the first one of a written
// column becomes a blank, in the row as in the table, the others stay.
TEST_F(EventoAlarma, PercentSignsInTexts) {
  tEventoAlarma a("ber", "BER 5% (max 2%) %d %s", "5%");
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(filas()[0][3], "BER 5% (max 2%) %d %s");  // insert: as it is
  a.valor = "BER 6% (max 2%) %d %s";
  a.valorSNMP = "6%%";
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(filas()[0][3], "BER 6  (max 2%) %d %s");
  EXPECT_EQ(filas()[0][8], "6 %");
  a.valorSNMP = "O'Brien 7%";
  ASSERT_EQ(a.actualizaValorSNMP(status_.handle()), 1);
  EXPECT_EQ(filas()[0][8], "O'Brien 7 ");
}

// A failed first save writes nothing and is made again by the next save or
// SNMP refresh, which inserts the row once the database answers.
TEST_F(EventoAlarma, FailedFirstSaveIsMadeAgain) {
  testsupport::LogCapture log;
  tEventoAlarma a("svc", "servicios cambiados", "1");
  status_.lock();
  EXPECT_EQ(a.guarda(status_.handle()), 0);
  EXPECT_FALSE(a.guardada());
  // Six attempts of the select, 21 s of pauses; nothing inserted.
  EXPECT_EQ(log.count("doSelect: Error reading data table alarma . Attempt: "), 6u) << log.dump();
  EXPECT_TRUE(log.has("doSelect: Error reading data table alarma . Attempt: 5"));
  EXPECT_EQ(reloj_.sleepSeconds(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(log.count("inserting register"), 0u);
  EXPECT_EQ(a.actualizaValorSNMP(status_.handle()), 0);
  status_.unlock();

  a.valorSNMP = "2";
  ASSERT_EQ(a.actualizaValorSNMP(status_.handle()), 1);
  ASSERT_EQ(filas().size(), 1u);
  EXPECT_EQ(filas()[0][8], "2");
  EXPECT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(filas().size(), 1u);
}

// The insert itself fails (the select went through): the row stays without
// key and the next save looks again and inserts, instead of an update that
// matches nothing.
TEST_F(EventoAlarma, FailedInsertIsNotFollowedByAnEmptyUpdate) {
  testsupport::LogCapture log;
  tEventoAlarma a("heartbeat", "latido", "");
  status_.exec("CREATE TRIGGER sin_alta BEFORE INSERT ON alarma BEGIN SELECT RAISE(FAIL, 'no'); END");
  EXPECT_EQ(a.guarda(status_.handle()), 0);
  EXPECT_FALSE(a.guardada());
  status_.exec("DROP TRIGGER sin_alta");
  status_.clearStatements();
  ASSERT_EQ(a.guarda(status_.handle()), 1);
  EXPECT_EQ(status_.statements()[0].rfind("SELECT * FROM alarma ", 0), 0u);
  EXPECT_EQ(status_.statements()[1].rfind("INSERT INTO alarma ", 0), 0u);
  EXPECT_EQ(filas().size(), 1u);
}

// A row is written by its idAlarma and its kind. The database gives the id
// of a deleted last row to the next insert, of whatever kind: a recovery
// whose row was deleted (its service switched off) writes nothing, never
// into the row of another kind that took the id; an open alarm whose row is
// gone (the file replaced or restored) stores its row again, unless told
// not to.
TEST_F(EventoAlarma, RowWritesMatchTheIdAndTheKind) {
  tEventoAlarma temperatura("temperatura", "Temperatura 70", "70");
  ASSERT_EQ(temperatura.guarda(status_.handle()), 1);
  status_.exec("DELETE FROM alarma WHERE tipo = 'temperatura' AND timeRecover = 0");
  tEventoAlarma cam("cam", "CAM 3", "3");
  ASSERT_EQ(cam.guarda(status_.handle()), 1);
  ASSERT_EQ(cam.idFila(), temperatura.idFila());  // the id went to cam's row
  reloj_.advance(100);
  temperatura.recupera("Temperatura 40", "40");
  EXPECT_EQ(temperatura.guarda(status_.handle()), 1);  // nothing to write: done
  EXPECT_EQ(filas(), (std::vector<DbRow>{{"1", "1700000000", "cam", "CAM 3", std::nullopt, "0", "", "0", "3"}}));
  cam.valorSNMP = "4";
  EXPECT_EQ(cam.actualizaValorSNMP(status_.handle()), 1);
  EXPECT_EQ(filas()[0][8], "4");

  struct Caso {
    const char* nombre;
    int (*escribe)(tEventoAlarma&, sqlite*);
  } casos[] = {
      {"a save", [](tEventoAlarma& a, sqlite* db) { return a.guarda(db); }},
      {"an SNMP refresh", [](tEventoAlarma& a, sqlite* db) { return a.actualizaValorSNMP(db); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    status_.exec("DELETE FROM alarma");
    tEventoAlarma abierta("nivelsalida", "Modulo 4", "4");
    ASSERT_EQ(abierta.guarda(status_.handle()), 1);
    status_.exec("DELETE FROM alarma");
    status_.exec("INSERT INTO alarma VALUES (1, 1690000000, 'cam', 'CAM 3', NULL, 0, '', 0, '3')");
    abierta.valor = "Modulo 5";
    abierta.valorSNMP = "5";
    ASSERT_EQ(c.escribe(abierta, status_.handle()), 1);
    const auto f = filas();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], (DbRow{"1", "1690000000", "cam", "CAM 3", std::nullopt, "0", "", "0", "3"}));
    EXPECT_EQ(f[1][2], "nivelsalida");
    EXPECT_EQ(f[1][1], "1700000100");
    EXPECT_EQ(f[1][5], "0");
    EXPECT_EQ(f[1][8], "5");
    EXPECT_EQ(abierta.idFila(), "2");
    // Told not to store it again (its service switched off deleted it).
    status_.exec("DELETE FROM alarma WHERE tipo = 'nivelsalida'");
    abierta.valorSNMP = "6";
    EXPECT_EQ(abierta.guarda(status_.handle(), false), 1);
    EXPECT_EQ(filas().size(), 1u);
  }
}

TEST_F(EventoAlarma, UltimaAlarmaPorTipo) {
  const norvadb::tSqlite2parent tipo("heartbeat");
  EXPECT_EQ(norvadb::tAlarma::ultimaAlarmaPorTipo(status_.handle(), tipo), 0);  // no row
  status_.exec("INSERT INTO alarma VALUES (1, 100, 'heartbeat', '', NULL, 0, '', 0, '')");
  status_.exec("INSERT INTO alarma VALUES (2, 200, 'heartbeat', '', NULL, 250, '', 0, '')");
  EXPECT_EQ(norvadb::tAlarma::ultimaAlarmaPorTipo(status_.handle(), tipo), 1);  // newest recovered
  status_.exec("INSERT INTO alarma VALUES (3, 300, 'HeartBeat', '', NULL, NULL, '', 0, '')");
  EXPECT_EQ(norvadb::tAlarma::ultimaAlarmaPorTipo(status_.handle(), tipo), 0);  // newest open (NULL is 0)
  EXPECT_EQ(status_.statements().back(),
            "SELECT * FROM alarma  WHERE tipo LIKE 'heartbeat' ORDER BY idAlarma DESC LIMIT 1");
}

}  // namespace
