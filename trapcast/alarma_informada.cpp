#include "trapcast/alarma_informada.h"

namespace norva {

bool otraAlarma(tDescriptorTrap& d, const std::string& id, bool abierta) {
  if (d.filaAlarma.empty() || id == d.filaAlarma) {
    if (abierta) d.filaAlarma = id;
    return false;
  }
  if (d.estadoInformado == kErrorInformado) return true;
  // Its OFF reported by the state machine but its trap not started yet (a
  // plain series waiting for the time between sends, or due at a kill):
  // the newer row waits until it is, rather than take the series over.
  if (d.estadoInformado == kRecuperacionInformada && d.tiene(kRecuperacionPorEnviar) && d.tiene(kSerieAbierta) &&
      !d.tiene(kModoAck))
    return true;
  if (abierta) d.filaAlarma = id;
  return false;
}

}  // namespace norva
