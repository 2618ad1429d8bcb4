// The sender's cycle: the settings, then four times the alarms, the state
// machine, the start of the due trap programs, a one-second pause and the
// collection of their exit codes.
#pragma once
#include <string>

#include "trapcast/alarmas_traps.h"
#include "trapcast/traps.h"

namespace norva {

class tCicloTrapcast {
 public:
  tCicloTrapcast(tTraps& t, const tBasesTrap& bases) : t_(t), bases_(bases) {}
  // Start-up after the databases: unit model, descriptors, start
  // notification, and what an earlier run of this boot had sent (applied
  // after the first configuration read that goes through, when that read
  // applied a trap list, was not asked for by SNMP_actualizado and found the
  // manager and community the earlier run sent to; until then nothing is
  // sent and the saved state is left as it is). A state not applied, or none
  // after an earlier run of this boot, leaves the alarms it may have
  // reported as on marked (informe_incierto.h).
  void arranca();
  // One outer pass (about four seconds). While the unit model's read fails
  // (tTraps::modeloPendiente) the model is read first, and the settings are
  // read only once it went through.
  void pasada();
  // One inner pass.
  void pasadaInterna();

 private:
  // Saves what was sent, unless the earlier run's state is still waiting
  // for a configuration read; true when the file holds this pass's state.
  bool guarda();

  tTraps& t_;
  tBasesTrap bases_;
  std::string guardado_;
  // An earlier run of this boot left a state (or should have): it is taken
  // up or marked at the first configuration read that goes through.
  bool tomaPendiente_ = false;
};

}  // namespace norva
