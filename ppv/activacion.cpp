/*
 * Turns differences between configured and current per-module values into queued orders.
 * grabaOrdenNuevo is the one gate: it checks the module's model, refuses while any change of that
 * variable is pending or taken, and only then inserts one. The two callers ignore its result, so a
 * refused order is tried again on a later pass. checkEstadoActivacionModulos also trims `actual`,
 * which the pass then uses to choose event lists and OSD modules.
 */
#include "ppv/activacion.h"

#include <syslog.h>

#include "db/tModulo.h"
#include "ppv/cola.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

namespace {

// The module's model is one that carries the service; `leido` false when
// the module row could not be read.
bool soportaPPV(sqlite* modulos, long dir, bool& leido) {
  leido = false;
  if (modulos == nullptr) return false;
  const std::string d = std::to_string(dir);
  auto* filas = norvadb::tModulo::selecciona(modulos, leido, "WHERE idTralun LIKE %Q", d.c_str());
  bool soporta = false;
  // Only the first row for the address counts. A module with no row or no model reads as
  // unsupported; `leido` tells that case apart from a failed read.
  if (!filas->empty() && (*filas)[0]->modelo != nullptr) {
    const std::string modelo = (*filas)[0]->modelo->getString();
    soporta = modelo == "XEV-K602" || modelo == "XEV-K701";
  }
  norvadb::tModulo::liberaVector(filas);
  return soporta;
}

}  // namespace

int grabaOrdenNuevo(sqlite* modulos, long dir, const char* variable, long valor) {
  bool leido = false;
  if (!soportaPPV(modulos, dir, leido)) {
    // Nothing is logged when the module row could not be read, only when it was read and the model
    // is another.
    if (leido) {
      sys::log(LOG_CRIT, "grabaOrdenNuevo",
               "Module with dir: " + std::to_string(dir) + " does not support D+ ticket office funcionality");
    }
    return 0;
  }
  // With a null value, a queued change of any value blocks the order. A pending 0 is therefore not
  // followed by a new identifier until that change leaves the queue.
  if (hayCambioEnCola(modulos, leido, dir, variable, nullptr)) return 1;
  if (!leido) return 0;
  const std::string texto = std::to_string(valor);
  if (!encolaCambio(modulos, dir, variable, texto)) {
    sys::log(LOG_ERR, "grabaOrdenNuevo",
             "Error creating modification for module " + std::to_string(dir) + " : " + variable + "->" + texto);
    return 0;
  }
  return 1;
}

void checkEstadoActivacionModulos(sqlite* modulos, const tMapaModulos& configurado, tMapaModulos& actual) {
  for (const auto& [dir, pid] : configurado) {
    const auto it = actual.find(dir);
    // A module without the variable has no value to compare: it is given
    // its identifier, unless that is 0.
    const bool difiere = it == actual.end() ? pid != 0 : it->second != pid;
    if (difiere) grabaOrdenNuevo(modulos, dir, "PID_PPV_D+", pid);
    if (pid == 0) actual.erase(dir);
  }
  // With configurado {5:100, 7:0} and actual {5:90, 7:3, 9:4}, the first loop orders 100 for 5,
  // orders 0 for 7 and drops 7. This loop keeps 5, orders 0 for 9 and drops 9, sleeping once for
  // each, and leaves {5:90}.
  for (auto it = actual.begin(); it != actual.end();) {
    const long dir = it->first;
    const long valor = it->second;
    sys::log(LOG_NOTICE, "checkEstadoActivacionModulos", "Module with ID: " + std::to_string(dir) + " PID is nonzero");
    sys::sleepSeconds(1);
    if (configurado.count(dir) == 0) {
      if (valor != 0) grabaOrdenNuevo(modulos, dir, "PID_PPV_D+", 0);
      it = actual.erase(it);
    } else {
      ++it;
    }
  }
}

void actualizaOperadorModulos(sqlite* modulos, const tMapaModulos& configurado, const tMapaModulos& actual) {
  for (const auto& [dir, operador] : configurado) {
    const auto it = actual.find(dir);
    if (it == actual.end() || it->second != operador) grabaOrdenNuevo(modulos, dir, "OPERADOR_PPV_D+", operador);
  }
}

}  // namespace norva
