// Every kind of alarm whose recovery is notified, the same way (those with
// a list of addresses aside): one that ended while its report was unknown
// (the saved state unreadable, the alarma table too at the restart) gets
// its recovery; one that was never reported gets none, at the boot's first
// run, after a re-read, after a saved state not taken up, or when its first
// row is read closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"

namespace recuperaciones {

const std::string P = norva::kPrefijoOID;

using bancotrap::envios;

// The alarms with a recovery and no list of addresses (a changed list is
// an error of its own, notified whatever was reported before).
const struct Alarma {
  const char* tipo;
  const char* valorSNMP;
  const char* oid;
} kAlarmas[] = {
    {"nummodulos", "2", ".3.1"}, {"tralunstats", "x", ".3.2"}, {"temperatura", "55", ".3.7"},
    {"cam", "x", ".3.10"},       {"ber", "x", ".3.11"},
};

void estadoIlegible(bancotrap::Banco& b) {
  testsupport::writeFile(b.root_.path(norva::kFicheroEstado), "nameserver 127.0.0.1\n");
}

TEST(Recuperaciones, EachAlarmThatEndedWhileItsReportWasUnknownGetsItsRecovery) {
  for (const Alarma& a : kAlarmas) {
    for (const bool alarmaIlegible : {false, true}) {
      SCOPED_TRACE(std::string(a.tipo) + (alarmaIlegible ? ", alarma unreadable at the restart" : ""));
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica(std::string(a.tipo) + "\n");
      const long id = b.alarma(a.tipo, a.valorSNMP);
      b.arranca();
      b.pasadas(2);
      ASSERT_EQ(envios(trap, P + a.oid), 1u);

      estadoIlegible(b);
      b.recupera(id);
      if (alarmaIlegible) b.status_.exec("ALTER TABLE alarma RENAME TO alarma_fuera");
      b.arranca();
      b.pasadas(2);
      if (alarmaIlegible) {
        EXPECT_EQ(envios(trap, P + a.oid), 1u) << "nothing is sent while alarma cannot be read";
        b.status_.exec("ALTER TABLE alarma_fuera RENAME TO alarma");
      }
      b.pasadas(3);
      EXPECT_EQ(envios(trap, P + a.oid), 2u);
    }
  }
}

// The alarm's only row, closed before anything was sent for it.
enum class Momento { PrimeraEjecucion, Relectura, EstadoNoTomado, PrimeraFilaCerrada };

TEST(Recuperaciones, AnAlarmNeverReportedGetsNoRecovery) {
  const struct {
    const char* nombre;
    Momento momento;
  } momentos[] = {
      {"the boot's first run", Momento::PrimeraEjecucion},
      {"a re-read of the settings", Momento::Relectura},
      {"a re-read asked while the sender was down", Momento::EstadoNoTomado},
      {"a first row read closed after a state lost", Momento::PrimeraFilaCerrada},
  };
  for (const auto& m : momentos) {
    for (const Alarma& a : kAlarmas) {
      SCOPED_TRACE(std::string(m.nombre) + ", " + a.tipo);
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica(std::string(a.tipo) + "\nColdStart\n");
      if (m.momento != Momento::PrimeraFilaCerrada) b.alarma(a.tipo, a.valorSNMP, "1700000001");
      b.arranca();
      b.pasadas(2);
      ASSERT_EQ(envios(trap, ".1.3.6.1.6.3.1.1.5.1"), 1u) << "the start notification goes";
      switch (m.momento) {
        case Momento::PrimeraEjecucion:
          break;
        case Momento::Relectura:
          b.conf("SNMP_actualizado", "1");
          b.pasadas(3);
          break;
        case Momento::EstadoNoTomado:
          b.conf("SNMP_actualizado", "1");
          b.arranca();
          b.pasadas(3);
          break;
        case Momento::PrimeraFilaCerrada:
          estadoIlegible(b);
          b.arranca();
          b.pasadas(2);
          b.alarma(a.tipo, a.valorSNMP, "1700000001");
          b.pasadas(3);
          break;
      }
      EXPECT_EQ(envios(trap, P + a.oid), 0u);
    }
  }
}

}  // namespace recuperaciones
