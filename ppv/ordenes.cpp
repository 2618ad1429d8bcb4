/*
 * Queues changes to module variables through the change queue: a tuning-mode order for each video
 * assignment, and the OSD_DATA path. Each order first reads the variable's current value and then
 * the queue. A new change is queued only when the value is not already in force and no equal
 * change is waiting. The tOrden result tells these cases and a failed read or queue step apart,
 * and the int wrappers fold it into 1 or 0.
 */
#include "ppv/ordenes.h"

#include <cstdio>
#include <iostream>
#include <syslog.h>

#include "ppv/cola.h"
#include "sys/log.h"

namespace norva {

namespace {

void errorCreando(const char* funcion, long dir, const char* variable, const std::string& valor) {
  sys::log(LOG_ERR, funcion,
           "Error creating modification for module " + std::to_string(dir) + " : " + variable + "->" + valor);
}

}  // namespace

// Example: service 00 01, transport 00 02 and network 00 03 give "02000100020003"; its fourteen
// characters and the zero fit the buffer.
std::string ordenVideo(const tServicioPPV& s) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "02%02X%02X%02X%02X%02X%02X", s.service_id[0], s.service_id[1],
                s.transport_id[0], s.transport_id[1], s.network_id[0], s.network_id[1]);
  return texto;
}

tOrden ordenModoSintonizacion(sqlite* modulos, long dir, const std::string& orden) {
  bool leido = false;
  const auto valores = valoresVariable(modulos, leido, dir, "RVZ_M_SINT");
  if (!leido) return tOrden::fallo;
  bool enVigor = false;
  for (const tValorVariable& v : valores) {
    if (!v.hay || v.texto != orden) continue;
    // Order "01" is in force on a value match alone. Any other order also needs ID_SERVICE to
    // equal its characters 2 to 5 (the service_id in hex), "0001" for the order in the example
    // above.
    if (orden == "01") {
      enVigor = true;
      continue;
    }
    const auto servicio = valoresVariable(modulos, leido, dir, "ID_SERVICE");
    if (!leido) return tOrden::fallo;
    if (servicio.empty()) continue;
    const std::string deOrden = orden.size() >= 6 ? orden.substr(2, 4) : std::string();
    sys::log(LOG_NOTICE, "enviaOrdenModoSintonizacionModulo",
             "ID SERVICE in DB: " + servicio[0].texto + " ID SERVICE of CMD: " + deOrden);
    if (servicio[0].hay && servicio[0].texto == deOrden) enVigor = true;
  }
  if (enVigor) return tOrden::enVigor;
  if (hayCambioEnCola(modulos, leido, dir, "RVZ_M_SINT", &orden)) return tOrden::yaEnCola;
  if (!leido) return tOrden::fallo;
  if (!encolaCambio(modulos, dir, "RVZ_M_SINT", orden)) {
    errorCreando("enviaOrdenModoSintonizacionModulo", dir, "RVZ_M_SINT", orden);
    return tOrden::fallo;
  }
  std::cout << "Created modification for module " << dir << " : RVZ_M_SINT->" << orden << std::endl;
  sys::log(LOG_NOTICE, "enviaOrdenModoSintonizacionModulo",
           "NEW TUNING MODE module " + std::to_string(dir) + ", el cual es: " + orden);
  return tOrden::encolada;
}

int enviaOrdenModoSintonizacionModulo(sqlite* modulos, long dir, const std::string& orden) {
  const tOrden r = ordenModoSintonizacion(modulos, dir, orden);
  // Gives 1 when the order was queued now or was already waiting, and 0 when it is in force or a
  // step failed.
  return r == tOrden::yaEnCola || r == tOrden::encolada ? 1 : 0;
}

tOrden ordenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta, bool primera) {
  bool leido = false;
  const auto valores = valoresVariable(modulos, leido, dir, "OSD_DATA");
  if (!leido) return tOrden::fallo;
  // On a module's first order of the run its current value is not consulted, so the path is queued
  // even when the module already names it.
  if (!primera) {
    for (const tValorVariable& v : valores) {
      if (v.hay && v.texto == ruta) return tOrden::enVigor;
    }
  }
  if (hayCambioEnCola(modulos, leido, dir, "OSD_DATA", &ruta)) return tOrden::yaEnCola;
  if (!leido) return tOrden::fallo;
  if (!encolaCambio(modulos, dir, "OSD_DATA", ruta)) {
    errorCreando("enviaOrdenOSD_DATA", dir, "OSD_DATA", ruta);
    return tOrden::fallo;
  }
  return tOrden::encolada;
}

int enviaOrdenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta, bool primera) {
  // Only an order already waiting in the queue gives 1; one queued by this call, one in force and
  // a failure all give 0.
  return ordenOSD_DATA(modulos, dir, ruta, primera) == tOrden::yaEnCola ? 1 : 0;
}

void enviaOrdenesActivacionVideo(sqlite* modulos, const std::map<long, tAsignacionVideo>& asignaciones) {
  for (const auto& [dir, a] : asignaciones) {
    const std::string orden = ordenVideo(a.servicio);
    // A module is logged only when its order is queued, whether by this call or earlier.
    if (enviaOrdenModoSintonizacionModulo(modulos, dir, orden) == 1) {
      sys::log(LOG_NOTICE, "enviaOrdenesActivacionVideo",
               "Activated video for module: " + std::to_string(dir) + " data: " + orden);
    }
  }
}

}  // namespace norva
