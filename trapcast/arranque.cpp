#include "trapcast/arranque.h"

#include <cstdio>
#include <unistd.h>

#include "sys/paths.h"
#include "trapcast/fichero_seguro.h"

namespace norva {

void encolaArranque(tTraps& t) {
  if (::access(sys::path("/tmp/.trap_enviado").c_str(), F_OK) == 0) return;
  const int indice = std::remove(sys::path("/etc/reinicio_web").c_str()) == 0 ? kWarmStart : kColdStart;
  tDescriptorTrap& d = t.d[size_t(indice)];
  d.pon(kCambioPendiente);
  d.estado = kEstadoNormal;
  d.estadoInformado = kErrorInformado;
  d.cambioEstado = 0;
  escribeFicheroSeguro("/tmp/.trap_enviado", "");
}

}  // namespace norva
