// A table of the status database that cannot be read (missing, a damaged
// file, a file that is not a database): every statement of the controller
// on it shares one verdict per cycle, so a cycle costs one failing
// statement on it whatever waits on it, nothing is lost, and each ERROR
// still goes out within its bound.
#include <fstream>
#include <map>
#include <set>

#include "banco_recuperaciones.h"

namespace {

using namespace norva;
using namespace vigiltest;
using testsupport::DbRow;

class TablaIlegible : public Recuperaciones {
 protected:
  // s1..s4 HARD at once and for good; s5 failing for good (HARD after its
  // attempts), after three checks OK when `bienPrimero`.
  tTablaCheckers cincoServicios(bool sms, bool bienPrimero = true) {
    config_.exec("DELETE FROM configuracion");
    ajuste("vigil_enablesms", sms ? "1" : "0");
    ajuste("vigil_smsnumber", "600111222");
    tTablaCheckers tabla;
    for (const char* n : {"s1", "s2", "s3", "s4"}) {
      ajuste(std::string("vigil_enable") + n, "1");
      tabla.push_back(entrada(n, inmediato({kCritico})));
    }
    ajuste("vigil_enables5", "1");
    auto quinto = std::make_shared<Guion>();
    quinto->resultados = {kCritico};
    if (bienPrimero) quinto->resultados = {kBien, kBien, kBien, kCritico};
    tabla.push_back(entrada("s5", quinto));
    return tabla;
  }
  uint64_t segundos() const { return reloj_.monotonicMicros() / 1000000u; }
  // Failed statements on alarma logged in the cycle (their first attempts).
  size_t fallosAlarma() {
    return log_.count("Error reading data table alarma . Attempt: 0") +
           log_.count("Error updating register data in table alarma . Attempt: 0");
  }
};

// The table of alarm rows is missing (renamed); four services are HARD for
// good and a fifth turns HARD later, SMS off and on. A cycle costs its pause
// and one failing statement on the table at most, whoever waits on it (the
// open alarms' first saves and refreshes, and the waiting entries), so the
// fifth service turns HARD within eleven such cycles; each ERROR goes out a
// minute and a cycle at most after its alarm turned HARD; once the table is
// back every row is stored.
TEST_F(TablaIlegible, AnUnreadableTableCostsACycleOneStatementWhateverWaitsOnIt) {
  const uint64_t cicloMaximo = tControladorAlarmas::kPausaCiclo + 21u;  // one statement's attempts: 1 + ... + 6 s
  for (bool sms : {false, true}) {
    SCOPED_TRACE(sms ? "SMS on" : "SMS off");
    status_.exec("DELETE FROM alarma");
    status_.exec("DELETE FROM ordenSms");
    status_.exec("ALTER TABLE alarma RENAME TO oculta");
    auto ctl = arranca(cincoServicios(sms));
    std::map<std::string, uint64_t> hard, error;
    const uint64_t inicio = segundos();
    for (int ciclo = 0; ciclo < 20; ++ciclo) {
      SCOPED_TRACE("cycle " + std::to_string(ciclo));
      log_.clear();
      const uint64_t antes = segundos();
      ctl->ciclo();
      EXPECT_LE(segundos() - antes, cicloMaximo);
      EXPECT_LE(fallosAlarma(), 1u);
      for (const auto& a : ctl->alarmasHard()) hard.emplace(a.first, segundos());
      for (const std::string& t : ordenesEnCola()) error.emplace(t.substr(7, 2), segundos());
    }
    ASSERT_EQ(hard.size(), 5u);
    // Three checks OK, then ten failing ones.
    EXPECT_LE(hard["s5"] - inicio, 14 * cicloMaximo);
    if (sms) {
      ASSERT_EQ(error.size(), 5u);
      for (const auto& h : hard)
        EXPECT_LE(error[h.first] - h.second, uint64_t(tControladorAlarmas::kEsperaMaxima) + cicloMaximo) << h.first;
      EXPECT_EQ(ordenesEnCola().size(), 5u);
    }
    status_.exec("ALTER TABLE oculta RENAME TO alarma");
    ctl->ciclo();
    EXPECT_EQ(cuenta("timeRecover = 0"), "5");
    EXPECT_EQ(ordenesEnCola().size(), sms ? 5u : 0u);
  }
}

// The look at the newest rows of the kinds seen OK (a row left open with no
// alarm of its kind on) is one of those statements: failing, it spends the
// cycle's one statement, and the first saves of the alarms raised in that
// cycle wait for the next.
TEST_F(TablaIlegible, TheLookAtTheKindsSeenOkSharesTheCyclesOneStatement) {
  status_.exec("DELETE FROM alarma");
  config_.exec("DELETE FROM configuracion");
  ajuste("vigil_enablesms", "0");
  tTablaCheckers tabla;
  for (const char* n : {"s1", "s2", "s3", "s4", "s5"}) {
    ajuste(std::string("vigil_enable") + n, "1");
    tabla.push_back(entrada(n, inmediato(std::string(n) == "s5" ? std::vector<Resultado>{kBien}
                                                                 : std::vector<Resultado>{kBien, kCritico})));
  }
  auto ctl = arranca(tabla);
  ctl->ciclo();  // every kind seen OK, nothing left open
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  for (int ciclo = 0; ciclo < 4; ++ciclo) {
    SCOPED_TRACE("cycle " + std::to_string(ciclo));
    log_.clear();
    ctl->ciclo();
    EXPECT_EQ(fallosAlarma(), 1u);
  }
  EXPECT_EQ(ctl->alarmasHard().size(), 4u);
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  ctl->ciclo();
  EXPECT_EQ(cuenta("timeRecover = 0"), "4");
}

// The same five open alarms without rows, with a table that fails as it is
// read (a view whose rows cannot be computed), so that the statements are
// recorded: the open alarm whose first save tries the table first comes in
// turn from cycle to cycle, so one whose own statement keeps failing does
// not keep the others from the table.
TEST_F(TablaIlegible, TheOpenAlarmThatTriesTheTableFirstComesInTurn) {
  status_.exec("DELETE FROM alarma");
  status_.exec("ALTER TABLE alarma RENAME TO oculta");
  auto ctl = arranca(cincoServicios(false, false));
  for (int i = 0; i < 16; ++i) ctl->ciclo();
  ASSERT_EQ(ctl->alarmasHard().size(), 5u);
  EXPECT_EQ(primerosEnLeerAlarma(*ctl, 5), (std::set<std::string>{"s1", "s2", "s3", "s4", "s5"}));
  status_.exec("ALTER TABLE oculta RENAME TO alarma");
  ctl->ciclo();
  EXPECT_EQ(cuenta("timeRecover = 0"), "5");
}

// Four services each raise an alarm whose row is stored, then the status
// database's file is damaged (the page of table alarma overwritten) or is
// no database at all (its header overwritten), and every service recovers:
// each recovery has its row and waits, an update the file cannot take. The
// database layer takes either for a table that cannot be read, as a missing
// one: each later cycle costs one failing statement on the table, not one
// per kind; once the file is mended every row is closed.
TEST_F(TablaIlegible, ADamagedFileOrOneThatIsNoDatabaseCostsACycleOneStatement) {
  for (bool cabecera : {false, true}) {
    SCOPED_TRACE(cabecera ? "not a database" : "damaged page");
    config_.exec("DELETE FROM configuracion");
    status_.exec("DELETE FROM alarma");
    tTablaCheckers tabla;
    for (const char* n : {"s1", "s2", "s3", "s4"}) {
      ajuste(std::string("vigil_enable") + n, "1");
      tabla.push_back(entrada(n, inmediato({kCritico, kBien})));
    }
    auto ctl = arranca(tabla);
    ctl->ciclo();
    ASSERT_EQ(cuenta("timeRecover = 0"), "4");
    const size_t pagina = std::stoul(*status_.query("PRAGMA page_size")[0][0]);
    const size_t raiz = std::stoul(*status_.query("SELECT rootpage FROM sqlite_master WHERE name = 'alarma'")[0][0]);
    std::string original;
    {
      std::ifstream f(status_.path(), std::ios::binary);
      original.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string danado = original;
    if (cabecera) {
      danado.replace(0, 100, std::string(100, 'x'));
    } else {
      danado.replace((raiz - 1) * pagina, pagina, std::string(pagina, '\x55'));
      danado[27] = char(danado[27] + 1);  // the change counter: the connection reads the file again
    }
    const auto escribe = [this](const std::string& contenido) {
      std::ofstream f(status_.path(), std::ios::binary | std::ios::trunc);
      f << contenido;
    };
    escribe(danado);
    ctl->ciclo();  // the four recoveries
    ASSERT_EQ(ctl->recuperacionesEnEspera(), 4u);
    for (int ciclo = 0; ciclo < 3; ++ciclo) {
      SCOPED_TRACE("cycle " + std::to_string(ciclo));
      log_.clear();
      ctl->ciclo();
      EXPECT_EQ(fallosAlarma(), 1u) << log_.dump();
    }
    escribe(original);
    ctl->ciclo();
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    EXPECT_EQ(cuenta("timeRecover = 0"), "0");
  }
}

}  // namespace
