#include "trapcast/ciclo.h"

#include "sys/clock.h"
#include "trapcast/arranque.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/lanzador.h"
#include "trapcast/persistencia.h"

namespace norva {

void tCicloTrapcast::arranca() {
  leeModeloLector(t_, bases_.configuracion);
  inicializaTraps(t_);
  encolaArranque(t_);
  t_.enviadoAntes = leeEnviado();
  guardado_ = t_.enviadoAntes;
}

void tCicloTrapcast::pasadaInterna() {
  GetTraps(t_, bases_, sys::now());
  const time_t ahora = sys::now();
  actualizaEstadoTraps(t_, ahora);
  // Saved before the trap programs start: a kill after this never sends one twice.
  if (t_.enviadoAntes.empty()) guardaEnviado(t_, ahora, guardado_);
  lanzaTrapsPendientes(t_, ahora);
  sys::sleepSeconds(1);
  recogeHijos(t_);
  if (t_.enviadoAntes.empty()) guardaEnviado(t_, sys::now(), guardado_);
}

void tCicloTrapcast::pasada() {
  leeConfiguracionSNMP(t_, bases_.configuracion);
  for (int i = 0; i < 4; ++i) pasadaInterna();
}

}  // namespace norva
