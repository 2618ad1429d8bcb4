// Recoveries and closings that cannot be stored at once, with scripted
// checkers: one kind's store that keeps failing holds back no other kind,
// a new alarm waits behind it a minute at most and then takes up the row,
// the waiting entry is dropped (logged) and never written into that row,
// and the list of waiting entries is bounded.
#include <set>

#include "banco_recuperaciones.h"
#include "dbfixture/statement_faults.h"

namespace {

using namespace norva;
using namespace vigiltest;
using testsupport::DbRow;

// The closing of the temperatura row an earlier run left open is refused
// for good (a trigger), while nivelsalida fails and recovers 20 times: every
// nivelsalida row is written, and closed in the cycle its service recovers,
// with SMS off and on; the closing still waits at the end.
TEST_F(Recuperaciones, AKindsStoreThatKeepsFailingHoldsBackNoOtherKind) {
  for (bool sms : {false, true}) {
    SCOPED_TRACE(sms ? "SMS on" : "SMS off");
    prepara(sms);
    status_.exec("DELETE FROM ordenSms");
    rechazaCierre();
    auto nivel = std::make_shared<Guion>();
    for (int i = 0; i < 20; ++i) nivel->resultados.insert(nivel->resultados.end(), {kFuera, kDentro});
    nivel->inmediato = 1;
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kBien})), vigiltest::entrada("nivelsalida", nivel)});
    for (int i = 0; i < 40; ++i) {
      ctl->ciclo();
      const bool fuera = i % 2 == 0;
      ASSERT_EQ(cuenta("tipo = 'nivelsalida'"), std::to_string(i / 2 + 1)) << "cycle " << i;
      ASSERT_EQ(cuenta("tipo = 'nivelsalida' AND timeRecover = 0"), fuera ? "1" : "0") << "cycle " << i;
    }
    EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0"), "1");
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 1u);
    if (sms) {
      EXPECT_GE(ordenes("ERROR. nivelsalida"), 1u);  // until it flaps
    }
    EXPECT_EQ(ordenes("ERROR. nivelsalida"), ordenes("RECOVER. nivelsalida"));
    EXPECT_EQ(ordenes("RECOVER. temperatura"), 0u);
    status_.exec("DROP TRIGGER sin_cierre");
  }
}

// Run 1 queued the ERROR of the outage of row 1. In run 2 another program
// takes the status database right as the orders of that outage are looked
// up, and holds it a minute and a half. A database that is only held is
// waited for, not taken for orders that cannot be read: the closing sends
// its RECOVER once the hold ends, and an alarm that continues the row does
// not queue its ERROR a second time (and sends its RECOVER when it recovers
// during the hold).
TEST_F(Recuperaciones, AHeldDatabaseIsWaitedForNotTakenForUnreadableOrders) {
  struct Caso {
    const char* nombre;
    std::vector<Resultado> resultados;
    bool cierre;  // row 1 ends recovered
  };
  const Caso casos[] = {
      {"the leftover row closed", {kBien}, true},
      {"the leftover row continued", {kCritico}, false},
      {"the leftover row continued, then recovered during the hold", {kCritico, kBien}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const bool cierre = c.cierre;
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    errorDeLaEjecucionAnterior();
    auto guion = inmediato(c.resultados);
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
    {
      BloqueoAlEmpezar bloqueo(status_, "SELECT * FROM ordenSms");
      const time_t inicio = reloj_.now();
      while (reloj_.now() - inicio < 90) ctl->ciclo();
      ASSERT_TRUE(bloqueo.bloqueada());
      status_.unlock();
    }
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
    EXPECT_EQ(ctl->smsEnEspera(), 0u);
    if (cierre) {
      EXPECT_EQ(ordenes("RECOVER. temperatura"), 1u);
      EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover != 0 AND valorRecover = 'Temperatura 40'"), "1");
    } else {
      EXPECT_EQ(ordenes("RECOVER. temperatura"), 0u);
      EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0 AND valor = 'Temperatura 70'"), "1");
    }
    EXPECT_EQ(cuenta("1"), "1");
  }
}

// Another program holds the database only while the ERROR of a continued
// row looks up the orders of its outage, and the alarm recovers meanwhile:
// the recovery keeps waiting for its ERROR, so that once the orders answer
// the ERROR (unless the earlier run queued it) and then the RECOVER go out,
// and the row is closed.
TEST_F(Recuperaciones, ARecoveryWhoseErrorWaitsForHeldOrdersKeepsBoth) {
  for (const bool errorAnterior : {true, false}) {
    SCOPED_TRACE(errorAnterior ? "the earlier run queued the ERROR" : "no ERROR queued yet");
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    if (errorAnterior) errorDeLaEjecucionAnterior();
    bool retenidas = true;
    testsupport::StatementFaults fallos;
    fallos.rule([&](size_t, const testsupport::SeenStatement& s) {
      if (retenidas && s.sql.rfind("SELECT * FROM ordenSms", 0) == 0)
        return testsupport::resultUnder(testsupport::Fault::Held, s);
      return tFalloSentencia{};
    });
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico, kBien}))});
    for (int i = 0; i < 4; ++i) ctl->ciclo();
    EXPECT_EQ(ordenes("RECOVER. temperatura"), 0u);
    retenidas = false;
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
    EXPECT_EQ(ordenes("RECOVER. temperatura"), 1u);
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover != 0"), "1");
  }
}

// The closing of the leftover row 1 cannot write its recovery (a trigger
// refuses it). temperatura fails again: its row waits a minute at most for
// that closing, with one line of its own and no "Error recording" line, then
// takes up row 1; the closing is dropped, logged with the row, and row 1
// stays open until this alarm recovers. The minute is kept when the system
// clock is set back or forward an hour during the wait.
TEST_F(Recuperaciones, ANewAlarmWaitsAMinuteAtMostThenTakesUpTheRow) {
  for (int64_t salto : {0, -3600, 3600}) {
    SCOPED_TRACE("clock set by " + std::to_string(salto) + " s");
    prepara(false);
    rechazaCierre();
    auto guion = inmediato({kBien, kCritico});
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
    ctl->ciclo();
    ASSERT_EQ(ctl->recuperacionesEnEspera(), 1u);
    log_.clear();
    ctl->ciclo();  // HARD: its row waits
    const auto segundos = [this] { return int64_t(reloj_.monotonicMicros() / 1000000u); };
    const int64_t desde = segundos() - int64_t(tControladorAlarmas::kPausaCiclo);
    reloj_.stepWall(salto);
    int64_t guardada = 0;
    for (int i = 0; i < 20 && guardada == 0; ++i) {
      ctl->ciclo();
      if (cuenta("idAlarma = 1 AND valor = 'Temperatura 70'") == "1") guardada = segundos();
    }
    ASSERT_NE(guardada, 0) << "the new alarm never got its row";
    EXPECT_GE(guardada - desde, tControladorAlarmas::kEsperaMaxima);
    EXPECT_LE(guardada - desde, tControladorAlarmas::kEsperaMaxima + 3 * time_t(tControladorAlarmas::kPausaCiclo));
    EXPECT_EQ(log_.count(kLineaEspera), 1u) << log_.dump();
    EXPECT_EQ(log_.count(kLineaFinEspera), 1u);
    EXPECT_EQ(log_.count("Error recording event in data base"), 0u);
    EXPECT_TRUE(log_.has("guardaRecuperaciones: Recovery of temperatura (row 1) dropped, never written: an alarm of "
                         "its kind took up row 1"));
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0"), "1");
    EXPECT_EQ(cuenta("1"), "1");

    // The closing is never written later; the alarm's own recovery closes the row.
    status_.exec("DROP TRIGGER sin_cierre");
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0"), "1");
    guion->resultados.push_back(kBien);
    ctl->ciclo();
    EXPECT_EQ(status_.query("SELECT valor, valorRecover FROM alarma"),
              (std::vector<DbRow>{{"Temperatura 70", "Temperatura 40"}}));
  }
}

// The closing of the leftover row 1 cannot write its recovery (a trigger
// refuses it). temperatura fails again; once its wait is over its first save
// takes up row 1, but the status database is held right at that row's
// update, and the refusal of the closing ends meanwhile. The closing is
// dropped all the same when the alarm takes the row up: it never writes
// timeRecover into the row of the open alarm.
TEST_F(Recuperaciones, ANewAlarmWhoseFirstWriteFailedStillDropsTheClosingOfItsRow) {
  prepara(false);
  rechazaCierre();
  auto guion = inmediato({kBien, kCritico});
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  ctl->ciclo();
  ASSERT_EQ(ctl->recuperacionesEnEspera(), 1u);
  {
    BloqueoAlEmpezar bloqueo(status_, "UPDATE alarma", "Temperatura 70");
    for (int i = 0; i < 20 && !bloqueo.bloqueada(); ++i) ctl->ciclo();
    ASSERT_TRUE(bloqueo.bloqueada()) << "the alarm never wrote its row";
    status_.exec("DROP TRIGGER sin_cierre");
    status_.unlock();
  }
  EXPECT_EQ(cuenta("idAlarma = 1 AND valor = 'Temperatura 61'"), "1");  // its first write failed
  for (int i = 0; i < 5; ++i) ctl->ciclo();
  EXPECT_EQ(status_.query("SELECT idAlarma, valor, timeRecover FROM alarma"),
            (std::vector<DbRow>{{"1", "Temperatura 70", "0"}}));
  EXPECT_EQ(ctl->alarmasHard().size(), 1u);
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  EXPECT_TRUE(log_.has("guardaRecuperaciones: Recovery of temperatura (row 1) dropped, never written: an alarm of "
                       "its kind took up row 1"))
      << log_.dump();
}

// A recovery that only waits behind an unsaved one of its kind says so in
// a line of its own; once its wait is over it is stored out of turn (it
// takes up row 1 and closes it) and the closing it passed is dropped. Its
// RECOVER may still wait behind its ERROR (SMS off: the ERROR waited for
// the row; no "Error recording event in data base" line), or only its row
// may wait (SMS on, alarma missing during the outage: its ERROR went out
// without the row and its RECOVER as it recovered; then the table is
// back): one with no SMS left to send still gets its out-of-turn store.
TEST_F(Recuperaciones, ARecoveryBehindAnotherWaitsAMinuteAtMost) {
  for (bool sinTabla : {false, true}) {
    SCOPED_TRACE(sinTabla ? "only its row waits" : "its RECOVER waits behind its ERROR");
    prepara(sinTabla);
    status_.exec("DELETE FROM ordenSms");
    rechazaCierre();
    log_.clear();
    auto guion = inmediato({kBien, kCritico});
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
    ctl->ciclo();
    ASSERT_EQ(ctl->recuperacionesEnEspera(), 1u);
    if (sinTabla) {
      status_.exec("ALTER TABLE alarma RENAME TO oculta");
      const time_t inicio = reloj_.now();
      while (ordenes("ERROR. temperatura") == 0 && reloj_.now() - inicio < 600) ctl->ciclo();
      ASSERT_EQ(ordenes("ERROR. temperatura"), 1u);
      guion->resultados.push_back(kBien);
      ctl->ciclo();
      ASSERT_EQ(ordenesEnCola(), avisos(1));
      status_.exec("ALTER TABLE oculta RENAME TO alarma");
    } else {
      guion->resultados.push_back(kBien);
      for (int i = 0; i < 2; ++i) ctl->ciclo();
      EXPECT_EQ(log_.count("Error recording event in data base"), 0u);
    }
    EXPECT_TRUE(log_.has("hardRecovery: Recovery of temperatura waits behind an earlier recovery of its kind not "
                         "stored yet"))
        << log_.dump();
    ASSERT_EQ(ctl->recuperacionesEnEspera(), 2u);
    for (int i = 0; i < 8; ++i) ctl->ciclo();
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    EXPECT_EQ(status_.query("SELECT idAlarma, valor, valorRecover, timeRecover != 0 FROM alarma"),
              (std::vector<DbRow>{{"1", "Temperatura 70", "Temperatura 40", "1"}}));
    EXPECT_TRUE(log_.contains("Recovery of temperatura (row 1) dropped, never written"));
    EXPECT_EQ(ordenesEnCola(), sinTabla ? avisos(1) : std::vector<std::string>{});
    status_.exec("DROP TRIGGER sin_cierre");
  }
}

// The status database is held as a run starts and eight services are seen
// OK: each closing of a row an earlier run may have left open waits. A held
// database costs each kind's waiting closing one read per cycle, not one
// more at every later closing of the cycle.
TEST_F(Recuperaciones, AHeldDatabaseCostsEachKindItsAttemptsOncePerCycle) {
  config_.exec("DELETE FROM configuracion");
  const char* const nombres[] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
  tTablaCheckers tabla;
  for (const char* n : nombres) {
    ajuste(std::string("vigil_enable") + n, "1");
    tabla.push_back(vigiltest::entrada(n, std::make_shared<Guion>()));
  }
  auto ctl = arranca(tabla);
  status_.lock();
  for (int ciclo = 0; ciclo < 2; ++ciclo) {
    log_.clear();
    ctl->ciclo();
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 8u);
    EXPECT_EQ(log_.count("doSelect: Error reading data table alarma . Attempt: 0"), 8u) << "cycle " << ciclo;
  }
  status_.unlock();
  ctl->ciclo();
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
}

// Every save of temperatura rows fails for good while the service fails and
// recovers again and again: the list of recoveries waiting stays bounded,
// and each one it cannot keep is logged.
TEST_F(Recuperaciones, TheListOfWaitingRecoveriesIsBounded) {
  prepara(false);
  status_.exec("DELETE FROM alarma");
  status_.exec("CREATE TRIGGER sin_filas BEFORE INSERT ON alarma WHEN new.tipo = 'temperatura' "
               "BEGIN SELECT RAISE(FAIL, 'no'); END");
  auto guion = std::make_shared<Guion>();
  for (int i = 0; i < 70; ++i) guion->resultados.insert(guion->resultados.end(), {kCritico, kBien});
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  const size_t maximo = tControladorAlarmas::kMaxRecuperacionesEnEspera;
  for (int i = 0; i < 140; ++i) {
    ctl->ciclo();
    ASSERT_LE(ctl->recuperacionesEnEspera(), maximo);
  }
  EXPECT_EQ(ctl->recuperacionesEnEspera(), maximo);
  EXPECT_EQ(log_.count("dropped, never written: " + std::to_string(maximo) + " recoveries wait already"), 70 - maximo);
}

// Another program holds the status database while one service more than
// the list of waiting recoveries keeps turns HARD and recovers, SMS on:
// each ERROR waits for its row, each RECOVER behind its ERROR. The oldest
// recovery, dropped from the full list, still sends its ERROR and then its
// RECOVER; once the database is free every outage has both, once each.
TEST_F(Recuperaciones, ARecoveryDroppedFromAFullListStillSendsItsHeldErrorAndRecover) {
  config_.exec("DELETE FROM configuracion");
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  ajuste("vigil_enablesms", "1");
  ajuste("vigil_smsnumber", "600111222");
  std::vector<std::string> nombres;
  for (size_t i = 0; i <= tControladorAlarmas::kMaxRecuperacionesEnEspera; ++i)
    nombres.push_back((i < 10 ? "s0" : "s") + std::to_string(i));
  tTablaCheckers tabla;
  for (const std::string& n : nombres) {
    ajuste("vigil_enable" + n, "1");
    tabla.push_back(vigiltest::entrada(n.c_str(), inmediato({kCritico, kBien})));
  }
  auto ctl = arranca(tabla);
  status_.lock();
  ctl->ciclo();
  ctl->ciclo();
  EXPECT_EQ(log_.count("Recovery of s00 (row none) dropped, never written: " +
                       std::to_string(tControladorAlarmas::kMaxRecuperacionesEnEspera) + " recoveries wait already"),
            1u);
  status_.unlock();
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  for (const std::string& n : nombres) {
    std::vector<std::string> avisos;
    for (const std::string& t : ordenesEnCola())
      if (t.find(". " + n + ": ") != std::string::npos) avisos.push_back(t);
    EXPECT_EQ(avisos, (std::vector<std::string>{"ERROR. " + n + ": Temperatura 70", "RECOVER. " + n + ": Temperatura 40"}))
        << n;
  }
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
}

// Run 1 queued the ERROR of the outage of row 1; run 2 sees temperatura
// still failing while another program holds the status database for a
// minute and a half. A held database is waited for: the ERROR SMS does not
// go out without the row, and once the row continues row 1 it is not
// queued a second time.
TEST_F(Recuperaciones, AnErrorSmsWaitsForARowHeldByAnotherProgram) {
  prepara(true);
  status_.exec("DELETE FROM ordenSms");
  errorDeLaEjecucionAnterior();
  auto guion = inmediato({kCritico});
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  status_.lock();
  const time_t inicio = reloj_.now();
  while (reloj_.now() - inicio < 90) ctl->ciclo();
  status_.unlock();
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
  EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0 AND valor = 'Temperatura 70'"), "1");
  EXPECT_EQ(cuenta("1"), "1");
}

// The table of alarm rows is missing (renamed) with SMS on: temperatura
// fails and recovers three times (not flapping), then fails for good. No row can be stored,
// yet every outage gets its ERROR order and then its RECOVER order, each
// once: an ERROR SMS waits for its row a minute at most, once the save has
// failed with the table unreadable, and a line says so.
TEST_F(Recuperaciones, AnAlarmWhoseRowCannotBeStoredStillSendsItsSms) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto guion = std::make_shared<Guion>();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 25; ++j) guion->resultados.push_back(kCritico);
    for (int j = 0; j < 25; ++j) guion->resultados.push_back(kBien);
  }
  guion->resultados.push_back(kCritico);
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  for (int i = 0; i < 200; ++i) ctl->ciclo();

  std::vector<std::string> esperados = avisos(3);
  esperados.push_back("ERROR. temperatura: Temperatura 70");
  EXPECT_EQ(ordenesEnCola(), esperados);
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
  EXPECT_EQ(log_.count("The row of the alarm of temperatura cannot be stored; its SMS no longer waits for it"), 4u);
}

// The table of alarm rows is missing with SMS on: the recovery of a first
// outage cannot be stored and waits; a second outage of the kind begins.
// Its row waits behind that recovery and then cannot be stored either, yet
// its ERROR waits a minute at most in all, not a minute behind the
// recovery and then another for its row.
TEST_F(Recuperaciones, AnErrorBehindAnUnstoredRecoveryWaitsAMinuteAtMostForItsRow) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto guion = std::make_shared<Guion>();
  for (int j = 0; j < 10; ++j) guion->resultados.push_back(kCritico);
  for (int j = 0; j < 3; ++j) guion->resultados.push_back(kBien);
  guion->resultados.push_back(kCritico);
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  while (guion->siguiente < guion->resultados.size()) ctl->ciclo();
  ASSERT_EQ(ordenes("RECOVER. temperatura"), 1u);
  ASSERT_EQ(ordenes("ERROR. temperatura"), 1u);
  const time_t inicio = reloj_.now();  // the second outage began in the last cycle
  // Each cycle lasts as long as its failed reads' attempts: the ERROR goes
  // out in the cycle where the row stops waiting for the recovery, as the
  // SMS has waited a minute for its row by then.
  while (!log_.has(kLineaFinEspera) && reloj_.now() - inicio < 600) ctl->ciclo();
  ASSERT_TRUE(log_.has(kLineaFinEspera));
  EXPECT_EQ(ordenes("ERROR. temperatura"), 2u);
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 2u);
  EXPECT_EQ(ordenes("RECOVER. temperatura"), 1u);
}

// Rows of alarma that cannot be stored (the table renamed, or a trigger
// refusing every insert) with SMS on, in an outage that ends before the
// minute is over, or one during which the table comes back. Every outage
// gets its ERROR order and then its RECOVER order, each once, and nothing
// is left waiting.
TEST_F(Recuperaciones, AnUnstorableRowNeitherLosesNorRepeatsItsOrders) {
  struct Caso {
    const char* nombre;
    bool disparador;   // a trigger refuses the insert; else the table is renamed
    int fallos;        // cycles of the outage
    int vuelveTras;    // the table back after so many cycles (-1: never)
  };
  const Caso casos[] = {
      {"renamed, short outage", false, 1, -1},  {"trigger, short outage", true, 2, -1},
      {"renamed, back mid-outage", false, 12, 1}, {"trigger, back mid-outage", true, 12, 3},
      {"trigger, back after its ERROR", true, 30, 12}, {"renamed, back after its ERROR", false, 12, 4},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    prepara(true);
    status_.exec("DELETE FROM alarma");
    status_.exec("DELETE FROM ordenSms");
    if (c.disparador)
      status_.exec("CREATE TRIGGER rechaza BEFORE INSERT ON alarma BEGIN SELECT RAISE(ABORT, 'refused'); END");
    else
      status_.exec("ALTER TABLE alarma RENAME TO oculta");
    auto guion = std::make_shared<Guion>();
    for (int j = 0; j < c.fallos; ++j) guion->resultados.push_back(kCritico);
    guion->resultados.push_back(kBien);
    guion->inmediato = 1;
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
    for (int i = 0; i < 40; ++i) {
      if (i == c.vuelveTras) status_.exec(c.disparador ? "DROP TRIGGER rechaza" : "ALTER TABLE oculta RENAME TO alarma");
      ctl->ciclo();
    }
    EXPECT_EQ(ordenesEnCola(), avisos(1));
    EXPECT_EQ(ctl->smsEnEspera(), 0u);
    if (!c.disparador && c.vuelveTras < 0) status_.exec("ALTER TABLE oculta RENAME TO alarma");
    if (c.disparador && c.vuelveTras < 0) status_.exec("DROP TRIGGER rechaza");
    if (c.vuelveTras >= 0) {
      EXPECT_EQ(cuenta("timeRecover > 0 AND valor = 'Temperatura 70'"), "1");
    }
  }
}

// The table of alarm rows is missing with SMS on, and temperatura fails
// four times, each time for one cycle (not flapping): every recovery waits, its
// row unstored, behind the ones before it. Each outage still gets its
// ERROR order and then its RECOVER order, once.
TEST_F(Recuperaciones, ShortOutagesBehindUnstorableRecoveriesAllSendTheirOrders) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto guion = std::make_shared<Guion>();
  for (int i = 0; i < 4; ++i) {
    guion->resultados.push_back(kCritico);
    for (int j = 0; j < 25; ++j) guion->resultados.push_back(kBien);
  }
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  for (int i = 0; i < 110; ++i) ctl->ciclo();
  EXPECT_EQ(ordenesEnCola(), avisos(4));
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
}

// Another program holds the status database at the first save of a
// temperatura alarm's row for a minute and a half; then the table of alarm
// rows goes missing. The held database does not count towards the SMS's
// wait for its row: the ERROR goes out a minute after the table went, once.
TEST_F(Recuperaciones, AHeldDatabaseThenAMissingTableStartsTheWaitAtTheMissingTable) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  auto guion = inmediato({kCritico});
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  status_.lock();
  const time_t inicio = reloj_.now();
  while (reloj_.now() - inicio < 90) ctl->ciclo();
  status_.unlock();
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  const time_t ida = reloj_.now();
  ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 0u);
  while (ordenes("ERROR. temperatura") == 0 && reloj_.now() - ida < 600) ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
  EXPECT_GE(reloj_.now() - ida, tControladorAlarmas::kEsperaMaxima);
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
}

// Run 1 left row 1 open and queued its ERROR; run 2 starts with the table
// of alarm rows missing and temperatura still failing. After a minute its
// ERROR goes out without a row (nothing tells it an earlier run announced
// this outage); when the table comes back the row continues row 1, and the
// outage has two ERROR orders, no more.
TEST_F(Recuperaciones, AnErrorSentWithoutItsRowMayRepeatAnEarlierRunsWhenTheRowContinuesALeftover) {
  prepara(true);
  status_.exec("DELETE FROM ordenSms");
  errorDeLaEjecucionAnterior();
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto guion = inmediato({kCritico});
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  const time_t inicio = reloj_.now();
  while (reloj_.now() - inicio < 2 * tControladorAlarmas::kEsperaMaxima) ctl->ciclo();
  EXPECT_EQ(ordenesEnCola(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                                       "ERROR. temperatura: Temperatura 70"}));
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0 AND valor = 'Temperatura 70'"), "1");
  EXPECT_EQ(cuenta("1"), "1");
  EXPECT_EQ(ordenesEnCola(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                                       "ERROR. temperatura: Temperatura 70"}));
}

// A full disk (every write to alarma and ordenSms refused, reads pass) for
// two minutes, SMS on, no leftover row. An outage's row and ERROR are
// stored before; its recovery cannot be stored and its RECOVER is held. A
// second outage waits its minute and takes up the row (still open), its
// update refused too: the held RECOVER counts as the newest order, so the
// second outage queues its ERROR behind it, and the waiting recovery is
// dropped when the row is taken up. When writes pass again the orders read
// ERROR, RECOVER, ERROR and the row of the active alarm stays open.
TEST_F(Recuperaciones, AFullDiskNeverClosesTheRowOfAnActiveAlarm) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  auto guion = inmediato({kCritico, kBien, {CHECK_CRITICAL, "Temperatura 75", "75"}});
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  ctl->ciclo();
  ASSERT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0"), "1");
  for (const char* t : {"INSERT ON alarma", "UPDATE ON alarma", "INSERT ON ordenSms"})
    status_.exec(std::string("CREATE TRIGGER \"lleno ") + t + "\" BEFORE " + t +
                 " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const time_t lleno = reloj_.now();
  while (reloj_.now() - lleno < 120) ctl->ciclo();
  for (const char* t : {"INSERT ON alarma", "UPDATE ON alarma", "INSERT ON ordenSms"})
    status_.exec(std::string("DROP TRIGGER \"lleno ") + t + "\"");
  for (int i = 0; i < 3; ++i) ctl->ciclo();

  EXPECT_EQ(ctl->alarmasHard().size(), 1u);
  EXPECT_EQ(status_.query("SELECT idAlarma, valor, timeRecover FROM alarma"),
            (std::vector<DbRow>{{"1", "Temperatura 75", "0"}}));
  EXPECT_EQ(ordenesEnCola(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 70",
                                                       "RECOVER. temperatura: Temperatura 40",
                                                       "ERROR. temperatura: Temperatura 75"}));
  EXPECT_EQ(ctl->smsEnEspera(), 0u);
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  EXPECT_TRUE(log_.contains("Recovery of temperatura (row 1) dropped, never written: an alarm of its kind took up "
                            "row 1"));
}

// Run 1 left row 1 open and queued its ERROR, and in one case its RECOVER
// too before it was killed. Run 2 starts with the table of alarm rows
// missing: temperatura is OK once (the closing of row 1 cannot read the
// table), then fails for good; its ERROR goes out without a row after a
// minute. When the table comes back the closing of row 1 sends no RECOVER
// after this run's ERROR (logged), and the new outage gets its own row.
TEST_F(Recuperaciones, ALeftoverRowsRecoverNeverFollowsThisRunsError) {
  for (bool recuperada : {false, true}) {
    SCOPED_TRACE(recuperada ? "run 1 queued ERROR and RECOVER" : "run 1 queued its ERROR");
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    errorDeLaEjecucionAnterior();
    std::vector<std::string> esperados{"ERROR. temperatura: Temperatura 61"};
    if (recuperada) {
      recuperacionDeLaEjecucionAnterior();
      esperados.push_back("RECOVER. temperatura: Temperatura 45");
    }
    esperados.push_back("ERROR. temperatura: Temperatura 70");
    status_.exec("ALTER TABLE alarma RENAME TO oculta");
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kBien, kCritico}))});
    const time_t inicio = reloj_.now();
    while (ordenes("ERROR. temperatura: Temperatura 70") == 0 && reloj_.now() - inicio < 600) ctl->ciclo();
    ASSERT_EQ(ordenesEnCola(), esperados);
    status_.exec("ALTER TABLE oculta RENAME TO alarma");
    for (int i = 0; i < 3; ++i) ctl->ciclo();

    EXPECT_EQ(ordenesEnCola(), esperados);
    EXPECT_EQ(ctl->alarmasHard().size(), 1u);
    EXPECT_EQ(status_.query("SELECT idAlarma, valor, timeRecover != 0, valorRecover FROM alarma ORDER BY idAlarma"),
              (std::vector<DbRow>{{"1", "Temperatura 61", "1", "Temperatura 40"}, {"2", "Temperatura 70", "0", ""}}));
    EXPECT_TRUE(log_.has("procesaNotificacionEvento: The closing of the row of temperatura left open by an earlier "
                         "run sends no RECOVER: this run has announced an outage of its kind"))
        << log_.dump();
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  }
}

// Run 1 left row 1 open and queued its ERROR (and in one case its RECOVER
// too, killed before it closed the row; in another no order at all, SMS
// off then); run 2 starts with ordenSms missing (renamed), and the table is
// back after half a minute or after a minute and a half. A closing of row 1
// (temperatura seen OK) gets its RECOVER once the orders answer, only when
// the outage's last ERROR or RECOVER order is the ERROR; past the minute
// its row is closed meanwhile (logged). An alarm that continues row 1 never
// repeats the ERROR: past the minute it is queued, held, and dropped
// (logged) when the orders show run 1's; the look-up never takes the held
// ERROR itself for run 1's.
TEST_F(Recuperaciones, OrdersThatCannotBeReadForAWhileNeitherLoseNorRepeatAnOrder) {
  enum Anterior { kError, kErrorYRecover, kNinguna };
  const struct {
    bool cierre;
    time_t vuelveTras;
    Anterior anterior;  // what run 1 queued
  } casos[] = {{true, 30, kError},  {true, 90, kError},         {false, 30, kError},
               {false, 90, kError}, {true, 90, kErrorYRecover}, {false, 90, kNinguna}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.cierre ? "closing" : "continued row") + ", back after " +
                 std::to_string(c.vuelveTras) + " s, run 1 queued " + std::to_string(int(c.anterior)));
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    std::vector<std::string> esperados;
    if (c.anterior != kNinguna) {
      errorDeLaEjecucionAnterior();
      esperados.push_back("ERROR. temperatura: Temperatura 61");
    }
    if (c.anterior == kErrorYRecover) {
      recuperacionDeLaEjecucionAnterior();
      esperados.push_back("RECOVER. temperatura: Temperatura 45");
    }
    if (c.cierre && c.anterior == kError) esperados.push_back("RECOVER. temperatura: Temperatura 40");
    if (!c.cierre && c.anterior == kNinguna) esperados.push_back("ERROR. temperatura: Temperatura 70");
    status_.exec("ALTER TABLE ordenSms RENAME TO oculta");
    log_.clear();
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({c.cierre ? kBien : kCritico}))});
    const time_t inicio = reloj_.now();
    while (reloj_.now() - inicio < c.vuelveTras) ctl->ciclo();
    if (c.cierre) {
      // Past the minute the row no longer waits for the orders.
      EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover != 0"), c.vuelveTras > 60 ? "1" : "0");
    }
    status_.exec("ALTER TABLE oculta RENAME TO ordenSms");
    for (int i = 0; i < 3; ++i) ctl->ciclo();

    EXPECT_EQ(ordenesEnCola(), esperados);
    EXPECT_EQ(ctl->smsEnEspera(), 0u);
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    EXPECT_EQ(ctl->cierresPorDecidir(), 0u);
    EXPECT_EQ(cuenta("1"), "1");
    if (c.cierre)
      EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover != 0 AND valorRecover = 'Temperatura 40'"), "1");
    else
      EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0 AND valor = 'Temperatura 70'"), "1");
    const bool pasado = c.vuelveTras > 60;
    EXPECT_EQ(log_.contains("its row is closed and its RECOVER waits for them"), c.cierre && pasado);
    EXPECT_EQ(log_.contains("The ERROR SMS of temperatura was queued by an earlier run; not queued again"),
              !c.cierre && pasado && c.anterior != kNinguna)
        << log_.dump();
  }
}

// The table of alarm rows is missing; four services each fail and recover
// five times (SMS off), and twenty recoveries wait. Once every service is
// OK, a cycle costs one failed read of the table, not one or two per kind;
// the kind that reads it comes in turn (seen with a table that fails as it
// is read, so that its statements are recorded).
TEST_F(Recuperaciones, AnUnreadableTableCostsTheWaitingRecoveriesOneReadPerCycle) {
  config_.exec("DELETE FROM configuracion");
  status_.exec("DELETE FROM alarma");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  tTablaCheckers tabla;
  for (const char* n : {"s1", "s2", "s3", "s4"}) {
    ajuste(std::string("vigil_enable") + n, "1");
    auto g = std::make_shared<Guion>();
    for (int i = 0; i < 5; ++i) g->resultados.insert(g->resultados.end(), {kCritico, kBien});
    g->inmediato = 1;
    tabla.push_back(vigiltest::entrada(n, g));
  }
  auto ctl = arranca(tabla);
  for (int i = 0; i < 10; ++i) ctl->ciclo();
  ASSERT_EQ(ctl->recuperacionesEnEspera(), 20u);
  for (int ciclo = 0; ciclo < 4; ++ciclo) {
    SCOPED_TRACE("cycle " + std::to_string(ciclo));
    log_.clear();
    const uint64_t antes = reloj_.monotonicMicros();
    ctl->ciclo();
    const uint64_t duracion = (reloj_.monotonicMicros() - antes) / 1000000u;
    EXPECT_EQ(log_.count("doSelect: Error reading data table alarma . Attempt: 0"), 1u);
    // The pause and one read's six attempts (1 + 2 + ... + 6 s).
    EXPECT_LE(duracion, tControladorAlarmas::kPausaCiclo + 21u);
  }
  EXPECT_EQ(primerosEnLeerAlarma(*ctl, 4), (std::set<std::string>{"s1", "s2", "s3", "s4"}));
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 20u);
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  ctl->ciclo();
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  EXPECT_EQ(cuenta("timeRecover = 0"), "0");
  EXPECT_EQ(cuenta("1"), "20");
}

// ordenSms is missing (renamed) as a run starts with SMS on, and four
// services whose rows an earlier run left open, each with its ERROR order,
// are seen OK. Their closings wait for the orders, then close their rows
// and keep their RECOVER undecided: each cycle costs one failed read of
// the orders, not one per closing. Once the table is back every closing
// sends its RECOVER.
TEST_F(Recuperaciones, UnreadableOrdersCostTheClosingsOneReadPerCycle) {
  config_.exec("DELETE FROM configuracion");
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  ajuste("vigil_enablesms", "1");
  ajuste("vigil_smsnumber", "600111222");
  const char* const nombres[] = {"s1", "s2", "s3", "s4"};
  tTablaCheckers tabla;
  for (const char* n : nombres) {
    ajuste(std::string("vigil_enable") + n, "1");
    tabla.push_back(vigiltest::entrada(n, std::make_shared<Guion>()));
    status_.exec(std::string("INSERT INTO alarma (timeCreacion, tipo, valor, timeRecover, valorRecover, flapping, "
                             "valorSNMP) VALUES (1699990000, '") + n + "', 'mal', 0, '', 0, '')");
    status_.exec(std::string("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                             "numIntentosRealizados) VALUES ('600111222', 'ERROR. ") + n +
                 ": mal', 1699990005, 1699990005, 0, 0)");
  }
  status_.exec("ALTER TABLE ordenSms RENAME TO oculta");
  auto ctl = arranca(tabla);
  for (int ciclo = 0; ciclo < 8; ++ciclo) {
    log_.clear();
    ctl->ciclo();
    EXPECT_EQ(log_.count("Error reading data table ordenSms . Attempt: 0"), 1u) << "cycle " << ciclo;
  }
  EXPECT_EQ(cuenta("timeRecover = 0"), "0");  // closed past the minute
  status_.exec("ALTER TABLE oculta RENAME TO ordenSms");
  ctl->ciclo();
  EXPECT_EQ(ordenes("RECOVER. s"), 4u);
  EXPECT_EQ(ctl->cierresPorDecidir(), 0u);
}

// The closing of a leftover row whose orders cannot be read (ordenSms
// missing) past the minute stores the row before it leaves its RECOVER to
// the orders; while alarma refuses that write (a trigger) it keeps trying,
// and the row is closed once the write goes through, its RECOVER sent once
// the orders are back.
TEST_F(Recuperaciones, AClosingPastTheOrdersMinuteStillStoresItsRow) {
  prepara(true);
  status_.exec("DELETE FROM ordenSms");
  errorDeLaEjecucionAnterior();
  status_.exec("ALTER TABLE ordenSms RENAME TO oculta");
  status_.exec("CREATE TRIGGER rechaza BEFORE UPDATE ON alarma BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kBien}))});
  const time_t inicio = reloj_.now();
  while (reloj_.now() - inicio < 90) ctl->ciclo();
  EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover = 0"), "1");
  status_.exec("DROP TRIGGER rechaza");
  for (int i = 0; i < 2; ++i) ctl->ciclo();
  EXPECT_EQ(cuenta("idAlarma = 1 AND timeRecover != 0 AND valorRecover = 'Temperatura 40'"), "1");
  status_.exec("ALTER TABLE oculta RENAME TO ordenSms");
  ctl->ciclo();
  EXPECT_EQ(ordenes("RECOVER. temperatura"), 1u);
  EXPECT_EQ(ctl->cierresPorDecidir(), 0u);
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
}

// Four services each raise an alarm whose row is stored; then the table of
// alarm rows goes missing (renamed) and every service recovers: the four
// recoveries have their rows and wait, each an update of a table that is
// not there. Each later cycle costs one failed statement on the table, not
// one per kind, and the kind that tries it comes in turn; once the table is
// back every row is closed.
TEST_F(Recuperaciones, AMissingTableCostsWaitingRecoveriesWithRowsOneStatementPerCycle) {
  config_.exec("DELETE FROM configuracion");
  status_.exec("DELETE FROM alarma");
  tTablaCheckers tabla;
  for (const char* n : {"s1", "s2", "s3", "s4"}) {
    ajuste(std::string("vigil_enable") + n, "1");
    tabla.push_back(vigiltest::entrada(n, inmediato({kCritico, kBien})));
  }
  auto ctl = arranca(tabla);
  ctl->ciclo();
  ASSERT_EQ(cuenta("timeRecover = 0"), "4");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  ctl->ciclo();  // the four recoveries, each tried once
  ASSERT_EQ(ctl->recuperacionesEnEspera(), 4u);
  for (int ciclo = 0; ciclo < 4; ++ciclo) {
    SCOPED_TRACE("cycle " + std::to_string(ciclo));
    log_.clear();
    const uint64_t antes = reloj_.monotonicMicros();
    ctl->ciclo();
    const uint64_t duracion = (reloj_.monotonicMicros() - antes) / 1000000u;
    EXPECT_EQ(log_.count("Error updating register data in table alarma . Attempt: 0") +
                  log_.count("Error reading data table alarma . Attempt: 0"),
              1u);
    // The pause and one statement's six attempts (1 + 2 + ... + 6 s).
    EXPECT_LE(duracion, tControladorAlarmas::kPausaCiclo + 21u);
  }
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  ctl->ciclo();
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  EXPECT_EQ(cuenta("timeRecover = 0"), "0");
}

// No row is left open (row 1 recovered, its RECOVER never queued: SMS off
// then), and the newest order of the kind is an ERROR that reads newer than
// the present (the system clock set back since). A run that sees the
// service OK has no row to close: nothing waits for the orders, and no
// RECOVER goes out.
TEST_F(Recuperaciones, AClosingThatFindsNoOpenRowDecidesNoRecover) {
  prepara(true);
  status_.exec("DELETE FROM ordenSms");
  status_.exec("UPDATE alarma SET timeRecover = 1699990100, valorRecover = 'Temperatura 40'");
  status_.exec("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
               "numIntentosRealizados) VALUES ('600111222', 'ERROR. temperatura: Temperatura 61', 1700003600, "
               "1700003600, 0, 0)");
  auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kBien}))});
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(ordenesEnCola(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61"}));
  EXPECT_EQ(ctl->cierresPorDecidir(), 0u);
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
}

// Run 1 stores a temperatura alarm's row and queues its ERROR; the system
// clock is then set back an hour (the scheduler sets it from a module), the
// service recovers, its RECOVER is queued, and run 1 is killed before the
// row is closed (a trigger refuses the closing). Run 2 finds the row open:
// whether the service is still OK (the row is closed) or failing again (the
// row continues), the RECOVER queued before the kill is the newest order
// of that outage although its time is earlier than the row's: no second
// RECOVER, and the new outage's ERROR goes out.
TEST_F(Recuperaciones, AnOrderQueuedAfterTheClockWasSetBackStillCountsAfterARestart) {
  for (bool falla : {false, true}) {
    SCOPED_TRACE(falla ? "failing again in run 2" : "OK in run 2");
    prepara(true);
    status_.exec("DELETE FROM alarma");
    status_.exec("DELETE FROM ordenSms");
    {
      auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico, kBien}))});
      ctl->ciclo();
      ASSERT_EQ(cuenta("timeRecover = 0"), "1");
      reloj_.stepWall(-3600);
      status_.exec("CREATE TRIGGER sin_cierre BEFORE UPDATE ON alarma WHEN new.timeRecover != 0 "
                   "BEGIN SELECT RAISE(ABORT, 'no'); END");
      ctl->ciclo();
      ASSERT_EQ(ordenesEnCola(), avisos(1));
      ASSERT_EQ(cuenta("timeRecover = 0"), "1");
    }  // killed: the closing of the row is lost with it
    status_.exec("DROP TRIGGER sin_cierre");
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    std::vector<std::string> esperados = avisos(1);
    if (falla) esperados.push_back("ERROR. temperatura: Temperatura 70");
    EXPECT_EQ(ordenesEnCola(), esperados);
    EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
  }
}

// Run 1: a temperatura outage comes and goes (row 1); the system clock is
// set back an hour; a second outage gets row 2, created "before" row 1,
// and run 1 is killed while it is on. Run 2 sees the service still failing
// (row 2 continues) or OK (row 2 is closed): row 2, the row left open, is
// the one taken up, never left open for good beside a new row.
TEST_F(Recuperaciones, ARowLeftOpenAfterTheClockWasSetBackIsTakenUpAfterARestart) {
  for (bool falla : {true, false}) {
    SCOPED_TRACE(falla ? "failing in run 2" : "OK in run 2");
    prepara(false);
    status_.exec("DELETE FROM alarma");
    {
      auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico, kBien, kCritico}))});
      for (int i = 0; i < 2; ++i) ctl->ciclo();
      reloj_.stepWall(-3600);
      ctl->ciclo();
      ASSERT_EQ(cuenta("timeRecover = 0"), "1");
      ASSERT_EQ(cuenta("1"), "2");
    }  // killed
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(cuenta("1"), "2");
    EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
  }
}

// Run 1 stores a temperatura row while inserts into ordenSms are refused
// (its ERROR held); the system clock is set back or forward an hour; the
// refusal ends and the ERROR is inserted, or run 1 is killed first. An
// earlier outage of the kind (row 1) had its ERROR queued and recovered
// with SMS off, so no RECOVER follows that ERROR. Run 2 sees the service
// OK (the row is closed) or failing (the row continues): an ERROR run 1
// queued is found whatever the clock did (no second ERROR, and the
// closing sends its RECOVER), and one run 1 never queued is neither taken
// for the earlier outage's nor lost.
TEST_F(Recuperaciones, AnErrorQueuedAfterTheClockWasSetIsFoundByTheNextRun) {
  const char* const kErrorAnterior = "ERROR. temperatura: Temperatura 61";
  for (int64_t salto : {int64_t(-3600), int64_t(0), int64_t(3600)}) {
    for (bool insertado : {true, false}) {
      for (bool falla : {false, true}) {
        SCOPED_TRACE("clock set by " + std::to_string(salto) + (insertado ? ", ERROR inserted" : ", killed first") +
                     (falla ? ", failing in run 2" : ", OK in run 2"));
        {
          auto ctl = errorRetenidoTrasOtraSalida();
          ASSERT_EQ(cuenta("timeRecover = 0"), "1");
          ASSERT_EQ(ctl->smsEnEspera(), 1u);
          reloj_.stepWall(salto);
          status_.exec("DROP TRIGGER lleno");
          if (insertado) {
            ctl->ciclo();
            ASSERT_EQ(ordenesEnCola(), (std::vector<std::string>{kErrorAnterior, "ERROR. temperatura: Temperatura 70"}));
          }
        }  // killed
        status_.exec("DROP TRIGGER IF EXISTS lleno");
        auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({falla ? kCritico : kBien}))});
        for (int i = 0; i < 3; ++i) ctl->ciclo();
        std::vector<std::string> esperados{kErrorAnterior};
        if (insertado || falla) esperados.push_back("ERROR. temperatura: Temperatura 70");
        if (insertado && !falla) esperados.push_back("RECOVER. temperatura: Temperatura 40");
        EXPECT_EQ(ordenesEnCola(), esperados);
        EXPECT_EQ(cuenta("timeRecover = 0"), falla ? "1" : "0");
        EXPECT_EQ(cuenta("1"), "2");
      }
    }
  }
}

// Another program holds the status database as temperatura turns HARD,
// SMS on: its ERROR waits for the alarm's row. The row's first save is
// tried once a cycle (by the waits, not again by the cycle's refresh of the
// open alarms), and in the cycle where the database is free again and the
// renotification is due, the held ERROR and the renotification are one
// order.
TEST_F(Recuperaciones, AnErrorHeldForItsRowIsTriedOnceACycleAndIsOneOrderWithItsRenotification) {
  prepara(true);
  status_.exec("DELETE FROM alarma");
  status_.exec("DELETE FROM ordenSms");
  ajuste("vigil_timerenotificacion", "120");
  auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico}))});
  status_.lock();
  ctl->ciclo();
  ASSERT_EQ(ctl->alarmasHard().size(), 1u);
  const tEventoAlarma& alarma = *ctl->alarmasHard().begin()->second;
  const uint64_t notificada = alarma.esperas.ultimaNotificacion();
  auto segundos = [this] { return reloj_.monotonicMicros() / 1000000u; };
  int ciclos = 0;
  while (segundos() - notificada <= 120) {
    log_.clear();
    ctl->ciclo();
    ++ciclos;
    EXPECT_EQ(log_.count("doSelect: Error reading data table alarma . Attempt: 0"), 1u) << log_.dump();
  }
  ASSERT_GE(ciclos, 2);
  ASSERT_EQ(alarma.esperas.ultimaNotificacion(), notificada);
  EXPECT_EQ(ordenes("ERROR. temperatura"), 0u);
  status_.unlock();
  ctl->ciclo();
  EXPECT_EQ(ordenes("ERROR. temperatura"), 1u);
  EXPECT_EQ(cuenta("timeRecover = 0"), "1");
}

}  // namespace
