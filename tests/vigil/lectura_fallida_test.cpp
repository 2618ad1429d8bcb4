// The daemon's own checkers when the table a check reads cannot be read
// (the module database held past every attempt, or the table renamed): the
// check gives no result, so an open HARD alarm is neither recovered nor
// turned into a SOFT error, and goes on being renotified; at a restart the
// row an earlier run left open is continued, not closed.
#include <gtest/gtest.h>

#include <functional>

#include "banco_checkers.h"
#include "vigil/controlador_alarmas.h"

namespace {

using namespace norva;
using testsupport::DbRow;

// A service in alarm, and how its check is made to fail.
struct CasoLectura {
  const char* servicio;
  const char* tabla;      // the table its check cannot read
  bool bloqueo;           // the module database held (false: `tabla` renamed)
  const char* valor;      // the alarm's text
};

const CasoLectura kCasos[] = {
    {"cam", "variableModulo", true, " 1"},
    {"ber", "variableModulo", true, " 2"},
    {"syncadquired", "variableModulo", true, "Modulo 3"},
    {"nivelsalida", "variableModulo", true, "Modulo 4(freq:474):90dBuV"},
    {"nivelsalida", "siglevel", false, "Modulo 4(freq:474):90dBuV"},
    {"tralunstats", "modulo", false, "Modulo 5: 100% tralun errors"},
    {"modulealarm", "modulo", true, "Modulo/Alarma:5/4 "},
    {"modulealarm", "modulo", false, "Modulo/Alarma:5/4 "},
};

class LecturaFallida : public vigiltest::BancoCheckers {
 protected:
  void ajuste(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // A KRO-310 unit with `servicio` alone enabled, SMS on, renotification
  // every 30 s, and the data that puts that service in alarm.
  void prepara(const std::string& servicio) {
    config_.exec("DELETE FROM configuracion");
    for (const char* t : {"alarma", "ordenSms", "siglevel"}) status_.exec(std::string("DELETE FROM ") + t);
    for (const char* t : {"modulo", "variableModulo", "tralunStats"}) tralun_.exec(std::string("DELETE FROM ") + t);
    ajuste("siglevelctl_modelolector", "KRO-310");
    ajuste("vigil_enable" + servicio, "1");
    ajuste("vigil_enablesms", "1");
    ajuste("vigil_smsnumber", "600111222");
    ajuste("vigil_timerenotificacion", "30");
    ajuste("vigil_maxBER", "020105");
    ajuste("vigil_minnivelsalida_ana", "60");
    ajuste("vigil_maxnivelsalida_ana", "80");
    variable("ZOX9_71", 1, "1");
    variable("ZOX9_25", 2, "030105");
    variable("KOP_5", 3, "0", "sync");
    variable("KOP_10", 4, "474", "fout");
    lectura(100, 4, "9000");
    modulo(5, "4", "1", 7, 12, "10", "10");
    tralun_.exec("INSERT INTO tralunStats (time, periodoIntentosEnvio, periodoIntentosFallidos) VALUES (1, 80, 0)");
  }
  std::unique_ptr<tControladorAlarmas> arranca() {
    std::unique_ptr<tControladorAlarmas> c(new tControladorAlarmas());
    c->creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), 60);
    return c;
  }
  // Runs `ciclos` cycles with the check's table unreadable.
  void sinLectura(const CasoLectura& c, const std::function<void()>& ciclos) {
    testsupport::TestDb& db = std::string(c.tabla) == "siglevel" ? status_ : tralun_;
    if (c.bloqueo) {
      tralun_.lock();
    } else {
      db.exec(std::string("ALTER TABLE ") + c.tabla + " RENAME TO oculta");
    }
    ciclos();
    if (c.bloqueo)
      tralun_.unlock();
    else
      db.exec(std::string("ALTER TABLE oculta RENAME TO ") + c.tabla);
  }
  std::vector<std::string> sms() {
    std::vector<std::string> textos;
    for (const auto& f : status_.query("SELECT texto FROM ordenSms ORDER BY idOrdenSms")) textos.push_back(*f[0]);
    return textos;
  }
  std::vector<DbRow> filas() { return status_.query("SELECT idAlarma, timeCreacion, valor, timeRecover FROM alarma"); }
  std::string lineaSinLectura(const CasoLectura& c) {
    return std::string("doCheck: service ") + c.servicio + ": table " + c.tabla + " not read; no result";
  }
};

// Within a run: the alarm is HARD, then the check cannot read its table for
// a while. No RECOVER, no SOFT error, the row stays open with its text and
// the alarm is renotified; one error line per check names the service and
// the table where the check gives no result.
TEST_F(LecturaFallida, AnOpenAlarmIsNeitherRecoveredNorSoftenedByAFailedRead) {
  for (const CasoLectura& c : kCasos) {
    SCOPED_TRACE(std::string(c.servicio) + (c.bloqueo ? ", database held, " : ", renamed ") + c.tabla);
    prepara(c.servicio);
    auto ctl = arranca();
    for (int i = 0; i < 11; ++i) ctl->ciclo();
    const std::string error = std::string("ERROR. ") + c.servicio + ": " + c.valor;
    ASSERT_EQ(sms(), std::vector<std::string>{error});
    const auto antes = filas();
    ASSERT_EQ(antes.size(), 1u);
    EXPECT_EQ(antes[0][3], "0");

    const tServicio& servicio = *ctl->servicios().at(c.servicio);
    const std::string valor = servicio.valor(), valorSNMP = servicio.valorSNMP();
    log_.clear();
    sinLectura(c, [&] {
      for (int i = 0; i < 4; ++i) ctl->ciclo();
    });
    EXPECT_EQ(servicio.valor(), valor);  // the checker's texts stay as they were
    EXPECT_EQ(servicio.valorSNMP(), valorSNMP);
    // The module-alarm checker keeps its critical verdict instead: a result.
    const bool veredictoGuardado = std::string(c.servicio) == "modulealarm";
    EXPECT_EQ(log_.count(lineaSinLectura(c)), veredictoGuardado ? 0u : 4u) << log_.dump();
    EXPECT_FALSE(log_.contains("SOFT error"));
    EXPECT_FALSE(log_.contains("HARD_RECOVER"));
    EXPECT_EQ(filas(), antes);
    const auto ordenes = sms();
    EXPECT_GE(ordenes.size(), 2u);  // renotified while the table could not be read
    for (const std::string& o : ordenes) EXPECT_EQ(o, error);
    EXPECT_EQ(ctl->servicios().at(c.servicio)->stateKind(), STATE_HARD);

    // Readable again, still in alarm: nothing changes but renotifications.
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(filas(), antes);
    for (const std::string& o : sms()) EXPECT_EQ(o, error);
  }
}

// Run 1 raises the alarm and is killed; run 2 starts while the check's
// table cannot be read, the alarm active throughout. Run 2 continues run 1's
// row once the service turns HARD again: no RECOVER, no second ERROR.
TEST_F(LecturaFallida, ARestartWhileTheTableCannotBeReadContinuesTheRow) {
  for (const CasoLectura& c : kCasos) {
    SCOPED_TRACE(std::string(c.servicio) + (c.bloqueo ? ", database held, " : ", renamed ") + c.tabla);
    prepara(c.servicio);
    {
      auto run1 = arranca();
      for (int i = 0; i < 11; ++i) run1->ciclo();
    }
    const std::string error = std::string("ERROR. ") + c.servicio + ": " + c.valor;
    const auto antes = filas();
    ASSERT_EQ(antes.size(), 1u);
    ASSERT_EQ(sms(), std::vector<std::string>{error});

    reloj_.advance(600);
    config_.exec("UPDATE configuracion SET valor = '0' WHERE nombre = 'vigil_timerenotificacion'");
    auto run2 = arranca();
    sinLectura(c, [&] {
      for (int i = 0; i < 3; ++i) run2->ciclo();
    });
    for (int i = 0; i < 12; ++i) run2->ciclo();
    EXPECT_FALSE(log_.contains("HARD_RECOVER"));
    const auto despues = filas();
    EXPECT_EQ(despues.size(), 1u);
    EXPECT_EQ(despues[0][0], antes[0][0]);
    EXPECT_EQ(despues[0][1], antes[0][1]);  // the outage's start stays
    EXPECT_EQ(despues[0][3], "0");
    EXPECT_EQ(sms(), std::vector<std::string>{error});
  }
}

// Within a run the module-alarm checker keeps its verdict while the module
// table cannot be read: a module in alarm at the check before still turns
// the service HARD after its attempts, with its ERROR.
TEST_F(LecturaFallida, AModuleAlarmVerdictIsKeptWhileTheTableCannotBeRead) {
  for (const CasoLectura& c : kCasos) {
    if (std::string(c.servicio) != "modulealarm") continue;
    SCOPED_TRACE(c.bloqueo ? "database held" : "table renamed");
    prepara(c.servicio);
    auto ctl = arranca();
    ctl->ciclo();
    const tServicio& servicio = *ctl->servicios().at(c.servicio);
    ASSERT_EQ(servicio.stateKind(), STATE_SOFT);
    sinLectura(c, [&] {
      for (int i = 0; i < 12; ++i) ctl->ciclo();
    });
    EXPECT_EQ(servicio.stateKind(), STATE_HARD);
    EXPECT_EQ(sms(), std::vector<std::string>{std::string("ERROR. modulealarm: ") + c.valor});
    EXPECT_EQ(filas().size(), 1u);
  }
}

// The main daemon has deleted its modules' rows when run 2 starts: the
// module-alarm OK of an empty module table judges no module, so the row run
// 1 left open stays open; once the modules are back, an alarm continues it
// (no second ERROR) and no alarm closes it (one RECOVER).
TEST_F(LecturaFallida, AModuleAlarmRowStaysOpenUntilModulesAreJudged) {
  const std::string error = "ERROR. modulealarm: Modulo/Alarma:5/4 ";
  for (const char* alarmas : {"4", "0"}) {
    SCOPED_TRACE(std::string("modules back with alarm word ") + alarmas);
    prepara("modulealarm");
    {
      auto run1 = arranca();
      for (int i = 0; i < 11; ++i) run1->ciclo();
    }
    const auto antes = filas();
    ASSERT_EQ(antes.size(), 1u);
    ASSERT_EQ(sms(), std::vector<std::string>{error});

    tralun_.exec("DELETE FROM modulo");
    reloj_.advance(600);
    // Run 1's ERROR is older than 30 s by now: a renotification would be
    // due at once, and this case is about the continued row's first one.
    config_.exec("UPDATE configuracion SET valor = '3600' WHERE nombre = 'vigil_timerenotificacion'");
    auto run2 = arranca();
    for (int i = 0; i < 15; ++i) run2->ciclo();
    EXPECT_EQ(filas(), antes);
    EXPECT_EQ(sms(), std::vector<std::string>{error});

    modulo(5, alarmas, "1", 7, 12);
    for (int i = 0; i < 12; ++i) run2->ciclo();
    const auto despues = filas();
    ASSERT_EQ(despues.size(), 1u);
    EXPECT_EQ(despues[0][0], antes[0][0]);
    EXPECT_EQ(despues[0][1], antes[0][1]);
    if (std::string(alarmas) == "4") {
      EXPECT_EQ(despues[0][3], "0");
      EXPECT_EQ(sms(), std::vector<std::string>{error});
    } else {
      EXPECT_NE(despues[0][3], "0");
      EXPECT_EQ(sms(), (std::vector<std::string>{error, "RECOVER. modulealarm: "}));
    }
  }
}

// A readable table without the variable a check judges is an OK that
// recovers a HARD alarm within a run, and it closes a row left open.
TEST_F(LecturaFallida, AReadableTableWithoutTheVariableClosesALeftoverRow) {
  const struct {
    const char* servicio;
    const char* alias;
    const char* valor;
  } casos[] = {{"cam", "", " 1"}, {"syncadquired", "sync", "Modulo 3"}, {"nivelsalida", "fout", "Modulo 4(freq:474):90dBuV"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.servicio);
    prepara(c.servicio);
    {
      auto run1 = arranca();
      for (int i = 0; i < 11; ++i) run1->ciclo();
    }
    tralun_.exec(std::string("DELETE FROM variableModulo WHERE alias = '") + c.alias + "'");
    reloj_.advance(600);
    arranca()->ciclo();
    const auto despues = filas();
    ASSERT_EQ(despues.size(), 1u);
    EXPECT_NE(despues[0][3], "0");
    EXPECT_EQ(sms(), (std::vector<std::string>{std::string("ERROR. ") + c.servicio + ": " + c.valor,
                                               std::string("RECOVER. ") + c.servicio + ": OK"}));
  }
}

}  // namespace
