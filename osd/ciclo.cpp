#include "osd/ciclo.h"

#include <iostream>
#include <syslog.h>

#include "osd/mensajes.h"
#include "osd/mostrados.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

tEmisorOSD::tEmisorOSD(tEntornoPPV& entorno) : e_(entorno) {
  const auto leido = leeMostrados();
  listaPorLeer_ = !leido;
  anterior_ = leido.value_or(std::map<long, long>());
  guardado_ = textoMostrados(anterior_);
}

void tEmisorOSD::leeListaPendiente() {
  if (!listaPorLeer_) return;
  const auto leido = leeMostrados();
  if (!leido) return;
  // What the earlier run saw shown is still shown as far as the module
  // knows (this run ended none of them: it did not know them).
  for (const auto& [dir, flag] : *leido) anterior_[dir] = flag;
  guardado_ = textoMostrados(*leido);
  listaPorLeer_ = false;
}

void tEmisorOSD::pasada() {
  std::map<long, long> actual;
  if (!initDb(e_) || !cargaModulosMensajeOSD(e_.config, actual)) {
    // An empty list would end nothing and forget what is shown: the pass
    // changes nothing, and the next one compares with the last pass read.
    sys::log(LOG_ERR, "main", "OSD settings not read, pass skipped");
    return;
  }
  leeListaPendiente();
  if (e_.test) {
    std::cout << "*********horaParaTest: " << formatoHoraTest(e_.horaParaTest) << " (" << e_.horaParaTest << ")"
              << std::endl;
  }
  // A module about to be switched to its message is saved as shown before
  // its order is queued: a kill in between would otherwise leave the next
  // run without it, and a switch-off then without its end order.
  // While the list cannot be written, a module it does not name yet is not
  // switched to its message: it is tried again in the next pass.
  std::map<long, long> mostrados = anterior_;
  for (const auto& [dir, flag] : actual)
    if (flag == 1) mostrados[dir] = 1;
  // An earlier run's list not read yet is never written over.
  const bool listaEscrita = !listaPorLeer_ && guardaMostrados(mostrados, guardado_);
  std::map<long, long> siguiente = actual;
  for (const auto& [dir, flag] : actual) {
    if (flag == 1) {
      if (listaEscrita || nombraModulo(guardado_, dir)) muestraMensajeOSD(e_.config, e_.modulos, dir, registros_);
      continue;
    }
    const auto antes = anterior_.find(dir);
    if (antes == anterior_.end() || antes->second != 1) continue;
    if (ordenMensajeOSD(e_.modulos, dir, "RVZ_M_SINT", kFinMensajeOSD) == tOrdenOSD::fallo) {
      siguiente[dir] = 1;  // still shown as far as the module knows
    }
  }
  anterior_ = siguiente;
  if (!listaPorLeer_) guardaMostrados(anterior_, guardado_);
}

void tEmisorOSD::pausa() {
  if (e_.test) {
    e_.horaParaTest += 1800;
  } else {
    sys::sleepSeconds(60);
  }
}

void tEmisorOSD::loop() {
  for (;;) {
    pasada();
    pausa();
  }
}

int ejecutaOSD(int argc, char** argv) {
  tEntornoPPV entorno;
  const int salida = arrancaPPV(argc, argv,
                                {"osd", 2007, 2, 18, 15, 30, {"configuracion"}, {"variableModulo", "variableModuloModif"}},
                                entorno);
  if (salida >= 0) return salida;
  tEmisorOSD emisor(entorno);
  emisor.loop();
}

}  // namespace norva
