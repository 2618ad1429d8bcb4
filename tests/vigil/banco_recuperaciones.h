// The fixture of the controller's cases where rows, recoveries and SMS
// orders cannot be stored or read at once: scripted checkers, a fake clock,
// test databases, and another program that takes the status database at a
// chosen statement.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "checker_falso.h"
#include "db/sqlite2_native.h"
#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "temp_root.h"
#include "vigil/controlador_alarmas.h"

namespace vigiltest {

using namespace norva;
using testsupport::DbRow;

const Resultado kCritico{CHECK_CRITICAL, "Temperatura 70", "70"};
const Resultado kBien{CHECK_OK, "Temperatura 40", "40"};
const Resultado kFuera{CHECK_CRITICAL, "Modulo 4", "4"};
const Resultado kDentro{CHECK_OK, "OK", "OK"};

const char* const kLineaEspera =
    "procesaNotificacionEvento: The row of the alarm of temperatura waits for the recovery of its kind to be "
    "stored (60 s at most)";
const char* const kLineaFinEspera =
    "procesaNotificacionEvento: The row of the alarm of temperatura is stored without waiting longer for the "
    "recovery of its kind";

// Another program takes `db` (an exclusive lock from the fixture's second
// connection) as the code under test begins its first statement that starts
// with `inicio` and holds `contiene`, and holds it until the test unlocks it: the lock comes
// between that statement and the one before. (It takes the place of the
// fixture's statement recording on that connection.)
class BloqueoAlEmpezar {
 public:
  BloqueoAlEmpezar(testsupport::TestDb& db, std::string inicio, std::string contiene = "")
      : db_(db), inicio_(std::move(inicio)), contiene_(std::move(contiene)) {
    sqlite3_trace_v2(::sqlite2_nativeHandle(db.handle()), SQLITE_TRACE_STMT, &BloqueoAlEmpezar::traza, this);
  }
  ~BloqueoAlEmpezar() { sqlite3_trace_v2(::sqlite2_nativeHandle(db_.handle()), 0, nullptr, nullptr); }
  bool bloqueada() const { return hecho_; }

 private:
  static int traza(unsigned tipo, void* yo, void*, void* texto) {
    auto* b = static_cast<BloqueoAlEmpezar*>(yo);
    const std::string sentencia = texto != nullptr ? static_cast<const char*>(texto) : "";
    if (tipo == SQLITE_TRACE_STMT && !b->hecho_ && sentencia.rfind(b->inicio_, 0) == 0 &&
        sentencia.find(b->contiene_) != std::string::npos) {
      b->hecho_ = true;
      b->db_.lock();
    }
    return 0;
  }
  testsupport::TestDb& db_;
  std::string inicio_;
  std::string contiene_;
  bool hecho_ = false;
};

class Recuperaciones : public ::testing::Test {
 protected:
  Recuperaciones()
      : config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")) {}

  void ajuste(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // temperatura (and nivelsalida) enabled, SMS on or off; row 1 is a
  // temperatura alarm an earlier run left open.
  void prepara(bool sms) {
    config_.exec("DELETE FROM configuracion");
    status_.exec("DELETE FROM alarma");
    ajuste("vigil_enablesms", sms ? "1" : "0");
    ajuste("vigil_smsnumber", "600111222");
    ajuste("vigil_enabletemperatura", "1");
    ajuste("vigil_enablenivelsalida", "1");
    status_.exec("INSERT INTO alarma VALUES (1, 1699990000, 'temperatura', 'Temperatura 61', NULL, 0, '', 0, '61')");
  }
  // The texts of the SMS orders, in the order they were queued.
  std::vector<std::string> ordenesEnCola() {
    std::vector<std::string> textos;
    for (const DbRow& fila : status_.query("SELECT texto FROM ordenSms ORDER BY idOrdenSms")) textos.push_back(*fila[0]);
    return textos;
  }
  // The ERROR and RECOVER orders of `salidas` temperatura outages, in turn.
  static std::vector<std::string> avisos(int salidas) {
    std::vector<std::string> textos;
    for (int i = 0; i < salidas; ++i) {
      textos.push_back("ERROR. temperatura: Temperatura 70");
      textos.push_back("RECOVER. temperatura: Temperatura 40");
    }
    return textos;
  }
  // A script whose first failure is HARD at once.
  static std::shared_ptr<Guion> inmediato(std::vector<Resultado> resultados) {
    auto g = std::make_shared<Guion>();
    g->resultados = std::move(resultados);
    g->inmediato = 1;
    return g;
  }
  // The closing of row 1 cannot write its recovery (a trigger refuses it).
  void rechazaCierre() {
    status_.exec("CREATE TRIGGER sin_cierre BEFORE UPDATE ON alarma WHEN new.timeRecover != 0 "
                 "AND new.valor = 'Temperatura 61' BEGIN SELECT RAISE(FAIL, 'no'); END");
  }
  // The ERROR order an earlier run queued for the outage of row 1.
  void errorDeLaEjecucionAnterior() {
    status_.exec("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                 "numIntentosRealizados) VALUES ('600111222', 'ERROR. temperatura: Temperatura 61', 1699990005, "
                 "1699990005, 0, 0)");
  }
  // The RECOVER order an earlier run queued for the outage of row 1 after
  // its ERROR, before it was killed with the row still open.
  void recuperacionDeLaEjecucionAnterior() {
    status_.exec("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, "
                 "numIntentosRealizados) VALUES ('600111222', 'RECOVER. temperatura: Temperatura 45', 1699990100, "
                 "1699990100, 0, 0)");
  }
  // With alarma (renamed to oculta) behind a view that fails as it is read,
  // so that the statements on it are recorded: `ciclos` cycles, each with
  // one failed read of the table; the kinds (two letters) whose select of
  // alarma came first in each.
  std::set<std::string> primerosEnLeerAlarma(tControladorAlarmas& ctl, int ciclos) {
    status_.exec("CREATE VIEW alarma AS SELECT * FROM oculta UNION ALL "
                 "SELECT 0, 0, abs(-9223372036854775808), '', NULL, 0, '', 0, ''");
    std::set<std::string> primeros;
    for (int ciclo = 0; ciclo < ciclos; ++ciclo) {
      log_.clear();
      status_.clearStatements();
      ctl.ciclo();
      EXPECT_EQ(log_.count("doSelect: Error reading data table alarma . Attempt: 0"), 1u) << "cycle " << ciclo;
      for (const std::string& st : status_.statements()) {
        if (st.rfind("SELECT * FROM alarma", 0) != 0) continue;
        const size_t i = st.find("LIKE '");
        if (i != std::string::npos) primeros.insert(st.substr(i + 6, 2));
        break;
      }
    }
    status_.exec("DROP VIEW alarma");
    return primeros;
  }
  std::unique_ptr<tControladorAlarmas> arranca(const tTablaCheckers& tabla) {
    std::unique_ptr<tControladorAlarmas> c(new tControladorAlarmas(tabla));
    c->creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), 60);
    return c;
  }
  // Run 1 of a new temperatura outage, SMS on, after an earlier run's
  // outage of row 1 (its ERROR queued, recovered with SMS off): the new
  // row is stored in the first cycle while inserts into ordenSms are
  // refused (trigger `lleno`), so its ERROR is held.
  std::unique_ptr<tControladorAlarmas> errorRetenidoTrasOtraSalida() {
    reloj_.set(1700000000);
    prepara(true);
    status_.exec("DELETE FROM ordenSms");
    status_.exec("UPDATE alarma SET timeRecover = 1699990100, valorRecover = 'Temperatura 40'");
    errorDeLaEjecucionAnterior();
    status_.exec("CREATE TRIGGER lleno BEFORE INSERT ON ordenSms BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto ctl = arranca({vigiltest::entrada("temperatura", inmediato({kCritico}))});
    ctl->ciclo();
    return ctl;
  }
  std::string cuenta(const std::string& donde) {
    return *status_.query("SELECT count(*) FROM alarma WHERE " + donde)[0][0];
  }
  size_t ordenes(const std::string& inicio) {
    return size_t(std::stoul(*status_.query("SELECT count(*) FROM ordenSms WHERE texto LIKE '" + inicio + "%'")[0][0]));
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_{1700000000};
  testsupport::LogCapture log_;
  testsupport::TestDb config_, status_, tralun_;
};


}  // namespace vigiltest
