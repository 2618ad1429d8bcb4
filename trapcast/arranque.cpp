#include "trapcast/arranque.h"

#include <cstdio>

#include "sys/files.h"
#include "sys/paths.h"

namespace norva {

bool encolaArranque(tTraps& t) {
  // Only the marker this user left: a file that another user created first
  // in the shared /tmp (or a link) must not silence the notification.
  if (sys::readOwnFile(sys::path("/tmp/.trap_enviado"), 0)) return true;
  const int indice = std::remove(sys::path("/etc/reinicio_web").c_str()) == 0 ? kWarmStart : kColdStart;
  reencolaArranque(t, indice);
  sys::writeWholeFile(sys::path("/tmp/.trap_enviado"), "", 0644, sys::Durability::kRestart);
  return false;
}

void reencolaArranque(tTraps& t, int indice) {
  tDescriptorTrap& d = t.d[size_t(indice)];
  d.pon(kCambioPendiente);
  d.estado = kEstadoNormal;
  d.estadoInformado = kErrorInformado;
  d.cambioEstado = 0;
}

}  // namespace norva
