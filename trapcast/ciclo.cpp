#include "trapcast/ciclo.h"

#include "sys/clock.h"
#include "trapcast/arranque.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/informe_incierto.h"
#include "trapcast/lanzador.h"
#include "trapcast/persistencia.h"

namespace norva {

void tCicloTrapcast::arranca() {
  leeModeloLector(t_, bases_.configuracion);
  inicializaTraps(t_);
  const bool ejecucionAnterior = encolaArranque(t_);
  t_.enviadoAntes = leeEnviado();
  guardado_ = t_.enviadoAntes;
  // No state at all after an earlier run of this boot (it was removed, or
  // something that is no file of this user stands at its name) is one not
  // taken up as well.
  tomaPendiente_ = ejecucionAnterior || !t_.enviadoAntes.empty();
}

void tCicloTrapcast::pasadaInterna() {
  GetTraps(t_, bases_, sys::now());
  const time_t ahora = t_.reloj.ahora();
  actualizaEstadoTraps(t_, ahora);
  // Saved before the trap programs start, with the due ones still unsent
  // (a kill before they start loses none), and again once they started.
  // The heartbeat and svc rows of this pass are closed once their
  // notification is saved as due; when that state could not be saved (a
  // full /tmp, something else at its name), once their trap programs have
  // started: a kill after the close never leaves a row closed whose
  // notification no run will send.
  const bool guardado = guarda();
  if (guardado) cierraFilasNotificadas(t_, bases_.status);
  lanzaTrapsPendientes(t_, ahora);
  guarda();
  if (!guardado) cierraFilasNotificadas(t_, bases_.status, true);
  sys::sleepSeconds(1);
  recogeHijos(t_);
  guarda();
}

bool tCicloTrapcast::guarda() {
  // Until the earlier run's state is applied or dropped no trap list is in
  // force, nothing is sent, and that state is kept as it stands for the
  // next run should this one be killed first. While a re-read asked by
  // SNMP_actualizado waits, the state stays without its manager and
  // community (persistencia.h).
  if (!t_.enviadoAntes.empty() || t_.relecturaPedida) return false;
  return guardaEnviado(t_, guardado_);
}

void tCicloTrapcast::pasada() {
  // The model's read at start failed: the settings are applied only under
  // the unit's own model (identifier and trap program), so they wait for
  // it. Until they are read no trap is active, and a read of the same table
  // would fail as well.
  if (t_.modeloPendiente) leeModeloLector(t_, bases_.configuracion);
  if (t_.modeloPendiente) {
    // The unit's identity does not hang on the model: refreshed at every
    // outer pass, as the settings' read does.
    refrescaIdentidad(t_);
    for (int i = 0; i < 4; ++i) pasadaInterna();
    return;
  }
  const tLecturaSNMP lectura = leeConfiguracionSNMP(t_, bases_.configuracion);
  // The asked re-read took the saved state out of use: the next save writes it
  // whatever it holds.
  if (lectura.estadoOlvidado) guardado_.clear();
  // A configuration read that failed decides nothing: what the earlier run
  // sent waits for the first read that goes through.
  if (tomaPendiente_ && !lectura.fallida) {
    // What the earlier run sent holds for the configuration read at start
    // only, and only when that read was asked for by nobody (or by a flag
    // whose ask the earlier run applied, its reset refused) and sends to
    // where the earlier run sent; otherwise, and at any later re-read, the
    // descriptors stay reset, so an open alarm is notified again.
    // A state written while the flag's reset was refused names the
    // settings its run applied: it holds with those same settings, whatever
    // the flag reads now.
    std::string ajustesEstado;
    const bool pedidaAplicada = ajustesConReseteoRechazado(t_.enviadoAntes, ajustesEstado)
                                    ? ajustesEstado == t_.ajustesEnVigor
                                    : !lectura.actualizado;
    const bool aplicado = lectura.listaAplicada && pedidaAplicada && mismoDestino(t_, t_.enviadoAntes) &&
                          restauraEnviado(t_, t_.enviadoAntes, sys::now());
    // The marker stops this run from queueing the start notification: one
    // that the earlier run queued (before its settings read, say) and never
    // sent would be lost with its state.
    if (!aplicado) {
      const int arranque = arranqueEnCola(t_.enviadoAntes);
      if (arranque >= 0) reencolaArranque(t_, arranque);
      // A heartbeat or svc notification due there has its row closed
      // already: no read would raise it again.
      reencolaNotificacionesDebidas(t_, t_.enviadoAntes);
      // What the earlier run may have left at the manager as on is not
      // taken for never reported: an alarm that ended meanwhile gets its OFF.
      marcaEstadoNoTomado(t_, t_.enviadoAntes, sys::now());
    }
    t_.enviadoAntes.clear();
    tomaPendiente_ = false;
  }
  for (int i = 0; i < 4; ++i) pasadaInterna();
}

}  // namespace norva
