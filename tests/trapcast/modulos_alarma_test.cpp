// The module alarm (modulealarm, modulealarm_detalle) in the cycle: its
// values without a row, and the details' sends re-armed by a changed alarm
// text.
#include <gtest/gtest.h>

#include <string>

#include "banco.h"
#include "sys/clock.h"
#include "trapcast/alarmas_traps.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/descriptores.h"
#include "trapcast/traps.h"

namespace {

// No modulealarm row: the map and the detail read "not available".
TEST(ModulosAlarma, NoRowLeavesTheValuesNotAvailable) {
  bancotrap::Banco b;
  b.snmptrapStandin();
  b.confBasica("modulealarm\nmodulealarm_detalle\n");
  b.arranca();
  norva::tTraps& t = b.traps();
  norva::leeConfiguracionSNMP(t, b.config_.handle());
  for (int i : {norva::kMapaModulos, norva::kModeloDetalle, norva::kAlarmasDetalle}) t.valores[size_t(i)] = "x";
  norva::GetTraps(t, b.bases(), sys::now());
  for (int i : {norva::kMapaModulos, norva::kModeloDetalle, norva::kAlarmasDetalle})
    EXPECT_EQ(t.valores[size_t(i)], norva::kNoDisponible) << i;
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

}  // namespace
