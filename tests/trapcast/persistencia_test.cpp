// The saved state read back by a run that does not take it up: which heartbeat
// and svc notifications it holds due and not yet sent.
#include <gtest/gtest.h>

#include <string>

#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"
#include "trapcast/traps.h"

namespace {

// A state whose descriptor lines all read "nothing set" but `indice`'s,
// which carries `flags`; under `cabecera`.
std::string estado(const std::string& cabecera, int indice, int flags) {
  std::string texto = cabecera + "\n";
  for (int i = 0; i < norva::kNumTraps; ++i)
    texto += std::to_string(i) + " 2 1 0 " + std::to_string(i == indice ? flags : 0) + " 1 1700000000 1700000000\n";
  return texto + "mapas x x x\nrotacion 1 0 x x\n";
}

// Only a notification saved due comes back due: one saved with its series
// open (its trap not started) or its change pending, of a descriptor active
// now. One already sent (its descriptor armed, or nothing set), one of a
// descriptor not active in this run, and a text that is not a state queue
// nothing: a heartbeat or svc trap would go out a second time.
TEST(EstadoGuardado, OnlyTheDueHeartbeatAndSvcNotificationsComeBackDue) {
  const std::string cabecera = "trapcast-estado 1";
  const struct {
    const char* que;
    std::string cabecera;
    int indice;
    int flags;
    bool activo;
    bool debida;
  } casos[] = {
      {"heartbeat, its series open", cabecera, norva::kHeartbeat, norva::kSerieAbierta | norva::kArmado, true, true},
      {"svc, its change pending", cabecera, norva::kSvc, norva::kCambioPendiente, true, true},
      {"heartbeat sent, armed", cabecera, norva::kHeartbeat, norva::kArmado, true, false},
      {"svc sent, reported on and armed", cabecera, norva::kSvc, norva::kArmado | norva::kEncendidoInformado, true,
       false},
      {"heartbeat sent, nothing set", cabecera, norva::kHeartbeat, 0, true, false},
      {"heartbeat due, not active now", cabecera, norva::kHeartbeat, norva::kSerieAbierta, false, false},
      {"svc due, not active now", cabecera, norva::kSvc, norva::kCambioPendiente, false, false},
      {"not a state: another header", "trapcast-estado 2", norva::kHeartbeat, norva::kSerieAbierta, true, false},
      {"not a state: no header", "", norva::kSvc, norva::kCambioPendiente, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    norva::tTraps t;
    norva::inicializaTraps(t);
    for (const int i : {norva::kHeartbeat, norva::kSvc})
      if (i != c.indice || c.activo) t.d[size_t(i)].pon(norva::kActivo);
    std::string texto = estado(c.cabecera, c.indice, c.flags);
    if (c.cabecera.empty()) texto.erase(0, 1);
    norva::reencolaNotificacionesDebidas(t, texto);
    for (const int i : {norva::kHeartbeat, norva::kSvc})
      EXPECT_EQ(t.d[size_t(i)].tiene(norva::kCambioPendiente), i == c.indice && c.debida) << norva::nombreTrap(i);
  }
}

}  // namespace
