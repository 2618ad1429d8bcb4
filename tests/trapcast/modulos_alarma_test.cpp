// The module alarm (modulealarm, modulealarm_detalle) in the cycle: its
// values without a row (and the temperature's), and the details' sends armed
// by the first pick and re-armed by a changed alarm text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "banco.h"
#include "sys/clock.h"
#include "trapcast/alarmas_traps.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/descriptores.h"
#include "trapcast/traps.h"

namespace {

// No row of the alarm: its values read "not available" (the module alarm's
// map and detail, and beside them the temperature and the other maps).
TEST(ModulosAlarma, NoRowLeavesTheValuesNotAvailable) {
  const struct {
    const char* traps;
    std::vector<int> entradas;
  } casos[] = {
      {"modulealarm\nmodulealarm_detalle\n", {norva::kMapaModulos, norva::kModeloDetalle, norva::kAlarmasDetalle}},
      {"temperatura\n", {norva::kTemperaturaAlarma}},
      {"syncadquired\nnivelsalida\n", {norva::kMapaSync, norva::kMapaNivel}},
      {"svc\n", {}},  // no value of its own: the pass goes on
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.traps);
    bancotrap::Banco b;
    b.snmptrapStandin();
    b.confBasica(c.traps);
    b.arranca();
    norva::tTraps& t = b.traps();
    norva::leeConfiguracionSNMP(t, b.config_.handle());
    for (int i : c.entradas) t.valores[size_t(i)] = "x";
    norva::GetTraps(t, b.bases(), sys::now());
    for (int i : c.entradas) EXPECT_EQ(t.valores[size_t(i)], norva::kNoDisponible) << i;
  }
}

// A changed alarm text re-arms the detail sends: to the number of sends when
// the pick is at the head of the list (a new turn), one more past it.
TEST(ModulosAlarma, ChangedTextRearmsTheDetailSends) {
  struct Caso {
    const char* nombre;
    bool nuevaVuelta;   // the turn over the list ends first: the pick is module 3 again
    bool cambiado;      // the alarm text changes before the pick
    int cursor;
    int restantes;      // -1: as the pass before left them
  };
  const Caso casos[] = {
      {"changed text, second in the list", false, true, 2, 4},
      {"unchanged text, second in the list", false, false, 2, -1},
      {"changed text, head of a new turn", true, true, 1, 3},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    b.snmptrapStandin();
    b.confBasica("modulealarm_detalle\n");
    b.conf("SNMP_numero_traps", "3");
    b.conf("SNMP_modulos_extendido_activados", "3\n7\n");
    const long id = b.alarma("modulealarm", "(9) 21_4:3/1.0 21_4:7/2.0 ");
    auto& ciclo = b.arranca();
    norva::tTraps& t = b.traps();
    norva::leeConfiguracionSNMP(t, b.config_.handle());
    // Module 3, at the head of the list, goes in the first pass.
    ciclo.pasadaInterna();
    if (c.nuevaVuelta) {
      norva::GetTraps(t, b.bases(), sys::now());  // module 7
      b.reloj_.advance(60);
      norva::GetTraps(t, b.bases(), sys::now());  // the turn ends
      ASSERT_EQ(t.rotacion.cursor, 1);
    }
    const norva::tDescriptorTrap& d = t.d[norva::kModulealarmDetalle];
    const int antes = d.enviosRestantes;
    if (c.cambiado) {
      b.status_.exec("UPDATE alarma SET valorSNMP = '(9) 21_4:3/1.0 21_4:7/3.0 ' WHERE idAlarma = " +
                     std::to_string(id));
    }
    norva::GetTraps(t, b.bases(), sys::now());
    ASSERT_EQ(t.rotacion.cursor, c.cursor);
    EXPECT_EQ(d.enviosRestantes, c.restantes < 0 ? antes : c.restantes);
  }
}

// The module address of a trap program run that sent a detail, or 0.
char moduloDelDetalle(const std::string& run) {
  const std::string detalle = norva::kPrefijoOID + std::string(".3.6 ");
  const std::string direccion = norva::kPrefijoOID + std::string(".2.2.4.1.1 i ");
  if (run.find(detalle) == std::string::npos) return 0;
  const size_t a = run.find(direccion);
  return a == std::string::npos ? '?' : run[a + direccion.size()];
}

// The first pick after the detail was last reset (nothing sent yet, or the
// settings read again) arms the number of sends, wherever in the list it
// stands and whether or not the alarm text changed: two sends are two turns
// over the modules in alarm, no more, and the settings read again while the
// alarm lasts send them again.
TEST(ModulosAlarma, TheFirstPickArmsTheNumberOfSends) {
  struct Caso {
    const char* nombre;
    const char* valorSNMP;
    bool releida;  // the settings read again once the turns are sent
    const char* modulos;
  };
  const Caso casos[] = {
      {"the first pick past the head of the list", "(9) 21_4:7/2.0 21_4:9/4.0 ", false, "7979"},
      {"the settings read again", "(9) 21_4:3/1.0 21_4:7/2.0 ", true, "37373737"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.conf("SNMP_modulos_extendido_activados", "3\n7\n9\n");
    b.confBasica("modulealarm_detalle\n");
    b.conf("SNMP_numero_traps", "2");
    b.alarma("modulealarm", c.valorSNMP);
    b.arranca();
    norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
    for (int i = 0; i < 16; ++i) b.ciclo_->pasadaInterna();
    if (c.releida) {
      b.conf("SNMP_actualizado", "1");
      norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
      for (int i = 0; i < 16; ++i) b.ciclo_->pasadaInterna();
    }
    std::string modulos;
    for (const std::string& run : trap.runs())
      if (const char m = moduloDelDetalle(run)) modulos += m;
    EXPECT_EQ(modulos, c.modulos);
  }
}

// The detail switched on while the module alarm stands: nothing picked
// while it was off goes out once it is on, only a listed module that is in
// alarm then (here none: the alarm moved to a module off the list).
TEST(ModulosAlarma, ADetailSwitchedOnSendsNothingPickedWhileItWasOff) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.conf("SNMP_modulos_extendido_activados", "3\n");
  b.confBasica("modulealarm\n");
  const long id = b.alarma("modulealarm", "(9) 21_4:3/1.0 ");
  auto& ciclo = b.arranca();
  norva::tTraps& t = b.traps();
  norva::leeConfiguracionSNMP(t, b.config_.handle());
  for (int i = 0; i < 3; ++i) ciclo.pasadaInterna();
  b.status_.exec("UPDATE alarma SET valorSNMP = '(9) 21_4:5/1.0 ' WHERE idAlarma = " + std::to_string(id));
  b.conf("SNMP_traps", "modulealarm\nmodulealarm_detalle\n");
  b.conf("SNMP_actualizado", "1");
  norva::leeConfiguracionSNMP(t, b.config_.handle());
  for (int i = 0; i < 3; ++i) ciclo.pasadaInterna();
  std::string modulos;
  for (const std::string& run : trap.runs())
    if (const char m = moduloDelDetalle(run)) modulos += m;
  EXPECT_EQ(modulos, "");
  EXPECT_EQ(t.valores[norva::kMapaModulos], "000010000") << "the new list was read";
}

// The details of three modules go one per inner pass (one second of the
// fake clock), and a new turn 2 s (the time between sends) after the last
// detail of the one before: the wall clock set back or forward between two turns neither
// holds back nor hastens the next one, which runs on the sender's own clock.
TEST(ModulosAlarma, TheDetailsKeepTheirTurnsAcrossAStepOfTheWallClock) {
  for (const int64_t paso : {int64_t(-3600), int64_t(86400), int64_t(-366) * 86400}) {
    SCOPED_TRACE(paso);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.conf("SNMP_modulos_extendido_activados", "3\n7\n9\n");
    b.confBasica("modulealarm_detalle\n");
    b.conf("SNMP_numero_traps", "2");
    b.alarma("modulealarm", "(9) 21_4:3/1.0 21_4:7/2.0 21_4:9/4.0 ");
    b.arranca();
    norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
    // The module of each detail sent (its address binding) and the second it went.
    std::vector<std::pair<char, uint64_t>> envios;
    size_t vistos = 0;
    for (int i = 0; i < 20; ++i) {
      b.ciclo_->pasadaInterna();
      const std::vector<std::string> runs = trap.runs();
      for (; vistos < runs.size(); ++vistos) {
        const char m = moduloDelDetalle(runs[vistos]);
        if (m == 0) continue;
        envios.emplace_back(m, sys::monotonicSeconds());
        if (envios.size() == 3) b.reloj_.stepWall(paso);  // the first turn ended
      }
    }
    ASSERT_EQ(envios.size(), 6u);
    std::string modulos;
    for (const auto& e : envios) modulos += e.first;
    EXPECT_EQ(modulos, "379379");
    const uint64_t huecos[] = {1, 1, 3, 1, 1};  // the pass that ends the turn, then 2 s
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(envios[k + 1].second - envios[k].second, huecos[k]) << k;
  }
}

}  // namespace
