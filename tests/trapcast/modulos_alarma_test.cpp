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

TEST(ModulosAlarma, ChangedTextPickedPastTheHeadGetsOneSendMore) {
  struct Caso {
    const char* nombre;
    const char* textoSegundaPasada;  // nullptr: unchanged
    int restantes;                   // -1: as the first pass left them
  };
  const Caso casos[] = {
      {"changed text", "(9) 21_4:3/1.0 21_4:7/3.0 ", 4},
      {"unchanged text", nullptr, -1},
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
    const norva::tDescriptorTrap& d = t.d[norva::kModulealarmDetalle];
    const int antes = d.enviosRestantes;
    if (c.textoSegundaPasada != nullptr) {
      b.status_.exec(std::string("UPDATE alarma SET valorSNMP = '") + c.textoSegundaPasada +
                     "' WHERE idAlarma = " + std::to_string(id));
    }
    // Module 7, second in the list, is picked next.
    norva::GetTraps(t, b.bases(), sys::now());
    ASSERT_EQ(t.rotacion.cursor, 2);
    EXPECT_EQ(d.enviosRestantes, c.restantes < 0 ? antes : c.restantes);
  }
}

}  // namespace
