#include "trapcast/alarma_informada.h"

namespace norva {

bool otraAlarma(tDescriptorTrap& d, const std::string& id, bool abierta) {
  if (d.estadoInformado == kErrorInformado && !d.filaAlarma.empty() && id != d.filaAlarma) return true;
  if (abierta) d.filaAlarma = id;
  return false;
}

}  // namespace norva
