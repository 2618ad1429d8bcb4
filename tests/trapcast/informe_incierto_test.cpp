// An alarm reported ON whose report a new run or a re-read no longer knows:
// the saved state cut short, replaced by another text or unreadable (a
// folder at its name), a re-read asked while the sender was down or made
// after the alarm ended. An alarm that ended by then is notified OFF, once
// its row can be read; one still open is notified ON again; an alarm that
// never had a row sends nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"

namespace incierto {

const std::string P = norva::kPrefijoOID;

using bancotrap::valores;

enum class Dano { Cortado, Reemplazado, Carpeta, Actualizado };
enum class Fin { MientrasCaido, ConAlarmaIlegible, SigueAbierta };

void dana(bancotrap::Banco& b, Dano d) {
  const std::string fichero = b.root_.path(norva::kFicheroEstado);
  const std::string estado = testsupport::readFile(fichero);
  ASSERT_FALSE(estado.empty());
  switch (d) {
    case Dano::Cortado:
      testsupport::writeFile(fichero, estado.substr(0, estado.size() / 2));
      break;
    case Dano::Reemplazado:
      testsupport::writeFile(fichero, "nameserver 127.0.0.1\n");
      break;
    case Dano::Carpeta:
      ASSERT_EQ(::unlink(fichero.c_str()), 0);
      testsupport::makeDirs(fichero);
      break;
    case Dano::Actualizado:
      b.conf("SNMP_actualizado", "1");
      break;
  }
}

TEST(InformeIncierto, AnAlarmThatEndedWhileItsReportWasUnknownIsNotifiedOff) {
  struct Caso {
    const char* nombre;
    Dano dano;
    bool alarmaIlegible;  // alarma renamed away at the restart, back later
    Fin fin;
    bool otraMuerte;  // killed again while alarma cannot be read
  } casos[] = {
      {"state cut short, ended while down", Dano::Cortado, false, Fin::MientrasCaido, false},
      {"state replaced, ended while down", Dano::Reemplazado, false, Fin::MientrasCaido, false},
      {"state a folder, ended while down", Dano::Carpeta, false, Fin::MientrasCaido, false},
      {"re-read asked while down, ended while down", Dano::Actualizado, false, Fin::MientrasCaido, false},
      {"state cut short, alarma unreadable, ended while down", Dano::Cortado, true, Fin::MientrasCaido, false},
      {"state cut short, ended while alarma is unreadable", Dano::Cortado, true, Fin::ConAlarmaIlegible, false},
      {"state replaced, ended while alarma is unreadable, killed again", Dano::Reemplazado, true,
       Fin::ConAlarmaIlegible, true},
      {"state a folder, ended while alarma is unreadable, killed again", Dano::Carpeta, true, Fin::ConAlarmaIlegible,
       true},
      {"re-read asked while down, ended while alarma is unreadable, killed again", Dano::Actualizado, true,
       Fin::ConAlarmaIlegible, true},
      {"state replaced, still open", Dano::Reemplazado, false, Fin::SigueAbierta, false},
      {"state cut short, alarma unreadable, still open", Dano::Cortado, true, Fin::SigueAbierta, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    // nummodulos never had a row: whatever is not known, it sends nothing.
    const long id = b.temperaturaNotificada("temperatura\nnummodulos\n");
    ASSERT_EQ(valores(trap, P + ".3.7"), std::vector<std::string>{"ON"});

    ASSERT_NO_FATAL_FAILURE(dana(b, c.dano));
    if (c.fin == Fin::MientrasCaido) b.recupera(id);
    if (c.alarmaIlegible) b.status_.exec("ALTER TABLE alarma RENAME TO alarma_fuera");
    b.arranca();  // the restart
    b.pasadas(2);
    if (c.fin == Fin::ConAlarmaIlegible)
      b.status_.exec("UPDATE alarma_fuera SET timeRecover = 1700000001 WHERE idAlarma = " + std::to_string(id));
    if (c.otraMuerte) {
      b.arranca();
      b.pasadas(2);
    }
    if (c.alarmaIlegible) {
      EXPECT_EQ(valores(trap, P + ".3.7").size(), 1u) << "nothing is sent while alarma cannot be read";
      b.status_.exec("ALTER TABLE alarma_fuera RENAME TO alarma");
    }
    b.pasadas(3);
    if (c.fin == Fin::SigueAbierta) {
      EXPECT_EQ(valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "ON"}));
      b.recupera(id);
      b.pasadas(2);
      EXPECT_EQ(valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "ON", "OFF"}));
    } else {
      EXPECT_EQ(valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "OFF"}));
    }
    EXPECT_TRUE(valores(trap, P + ".3.1").empty());
    // Decided once: a later run sends nothing more (with the folder at the
    // state's name no run could save what it sent, and the next knows no
    // more than this one did).
    if (c.dano == Dano::Carpeta) continue;
    const size_t enviados = trap.runs().size();
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(trap.runs().size(), enviados);
  }
}

// The OFF owed after an unknown report waits for the threshold like any
// change: a kill before it went, into a saved state the next run does not
// take up either (a re-read asked meanwhile), still leaves it owed.
// Its row purged meanwhile, the OFF still goes: the ON is known reported.
TEST(InformeIncierto, AnOffOwedOutlivesAKillIntoAStateNotTakenUp) {
  for (const bool purgada : {false, true}) {
    SCOPED_TRACE(purgada ? "its row purged before the second restart" : "its row kept");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    const long id = b.temperaturaNotificada();
    ASSERT_EQ(valores(trap, P + ".3.7"), std::vector<std::string>{"ON"});
    b.conf("SNMP_threshold", "10");  // read by the runs started from here

    ASSERT_NO_FATAL_FAILURE(dana(b, Dano::Reemplazado));
    b.recupera(id);
    b.arranca();
    b.pasadas(1);  // 4 s: the OFF waits for the threshold
    ASSERT_EQ(valores(trap, P + ".3.7").size(), 1u);
    ASSERT_NO_FATAL_FAILURE(dana(b, Dano::Actualizado));
    if (purgada) b.status_.exec("DELETE FROM alarma WHERE idAlarma = " + std::to_string(id));
    b.arranca();
    b.pasadas(4);
    EXPECT_EQ(valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "OFF"}));
  }
}

// An ON still waiting for the threshold at a kill was never reported: into
// a state the next run does not take up (a re-read asked meanwhile), it is
// sent once its row is read open, and nothing at all goes when the row is
// gone by then (its kind disabled deletes its open row): no OFF of an ON
// the manager never had.
TEST(InformeIncierto, AnOnNeverSentIsNoOnReported) {
  for (const bool borrada : {false, true}) {
    SCOPED_TRACE(borrada ? "its row deleted while down" : "its row still open");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    b.conf("SNMP_threshold", "10");
    const long id = b.alarma("temperatura", "55");
    b.arranca();
    b.pasadas(1);  // 4 s: the ON waits for the threshold
    ASSERT_TRUE(valores(trap, P + ".3.7").empty());
    ASSERT_NO_FATAL_FAILURE(dana(b, Dano::Actualizado));
    if (borrada) b.status_.exec("DELETE FROM alarma WHERE idAlarma = " + std::to_string(id));
    b.arranca();
    b.pasadas(4);
    EXPECT_EQ(valores(trap, P + ".3.7"), borrada ? std::vector<std::string>{} : std::vector<std::string>{"ON"});
  }
}

// An alarm reported ON whose rows are all gone by the first read that
// decides its unknown report: the controller purges recovered rows a day
// after their recovery, so a step of the clock a day forward purges them at
// once (or its kind was disabled, deleting its open row). Its ON is known
// reported, so its OFF follows; an alarm never reported sends nothing.
TEST(InformeIncierto, AnOnReportedIsFollowedByItsOffThoughItsRowWasPurged) {
  enum class Como { ReleidoEnMarcha, ReleidoPedidoMientrasCaido, EstadoTomado };
  const struct {
    const char* nombre;
    Como como;
  } casos[] = {
      {"a re-read in the same run", Como::ReleidoEnMarcha},
      {"a re-read asked while down", Como::ReleidoPedidoMientrasCaido},
      {"the state taken up at the restart", Como::EstadoTomado},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    // nummodulos never had a row: it sends nothing.
    const long id = b.temperaturaNotificada("temperatura\nnummodulos\n");
    ASSERT_EQ(valores(trap, P + ".3.7"), std::vector<std::string>{"ON"});
    if (c.como == Como::ReleidoEnMarcha) b.conf("SNMP_actualizado", "1");
    if (c.como == Como::ReleidoPedidoMientrasCaido) {
      ASSERT_NO_FATAL_FAILURE(dana(b, Dano::Actualizado));
    }
    b.recupera(id);
    b.status_.exec("DELETE FROM alarma WHERE idAlarma = " + std::to_string(id));  // the purge
    if (c.como != Como::ReleidoEnMarcha) b.arranca();
    b.pasadas(3);
    EXPECT_EQ(valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "OFF"}));
    EXPECT_TRUE(valores(trap, P + ".3.1").empty());
    // Decided once: a later run sends nothing more.
    const size_t enviados = trap.runs().size();
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(trap.runs().size(), enviados);
  }
}

// SNMP_actualizado set while alarms stand reported, and the alarms ended
// before the re-read (the reset of the flag may take its attempts
// meanwhile): the re-read resets the descriptors, and each recovery still
// goes, whichever way its row is read.
TEST(InformeIncierto, AReReadAfterTheAlarmsEndedSendsTheirRecoveries) {
  struct Alarma {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
    const char* recuperacion;  // the first value of its recovery; "" for a unit reading
  } alarmas[] = {
      {"temperatura", "55", ".3.7", "OFF"},
      {"nummodulos", "2", ".3.1", "OFF"},
      {"syncadquired", "(4) 2 ", ".3.3", "0100"},
      {"modulealarm", "(3) 21_4:1/5.0 ", ".3.5", "100"},
      {"cam", "x", ".3.10", ""},
  };
  for (const bool rechazado : {false, true}) {
    SCOPED_TRACE(rechazado ? "the flag's reset refused" : "the flag put back to 0");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    std::string lista;
    std::vector<long> filas;
    for (const Alarma& a : alarmas) {
      lista += std::string(a.tipo) + "\n";
      filas.push_back(b.alarma(a.tipo, a.valorSNMP));
    }
    b.confBasica(lista);
    b.arranca();
    b.pasadas(2);
    for (const Alarma& a : alarmas) ASSERT_EQ(valores(trap, P + a.oid).size(), 1u) << a.tipo;

    if (rechazado)
      b.config_.exec("CREATE TRIGGER lleno BEFORE UPDATE ON configuracion WHEN old.nombre = 'SNMP_actualizado' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    b.conf("SNMP_actualizado", "1");
    for (const long id : filas) b.recupera(id);
    b.pasadas(3);
    for (const Alarma& a : alarmas) {
      const auto v = valores(trap, P + a.oid);
      ASSERT_EQ(v.size(), 2u) << a.tipo;
      if (*a.recuperacion != '\0') {
        EXPECT_EQ(v[1], a.recuperacion) << a.tipo;
      }
    }
  }
}

}  // namespace incierto
