// The checkers the alarm controller creates, as data.
//
// Each entry names a service (the checker's name, the key of its
// "vigil_enable<name>" setting and the `tipo` of its alarm rows), whether it
// exists only on a "KRO-310" unit, and how its checker is made. An entry
// without a maker gets a service record without checker, which never checks
// (the tests use such entries); the service can still be enabled.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vigil/servicechecker.h"

namespace norva {

struct tEntradaChecker {
  const char* nombre;
  bool soloKro310;
  std::function<std::unique_ptr<tservicechecker>()> crea;
};

using tTablaCheckers = std::vector<tEntradaChecker>;

// The daemon's table, in creation order.
const tTablaCheckers& tablaCheckers();

// Whether the SNMP trap sender closes the rows of the service itself
// (heartbeat and svc): a row of such a kind left open is not this
// program's to close, and an open alarm of it writes on into its row once
// the trap sender has closed it.
bool cierraElTrapSender(const std::string& servicio);

}  // namespace norva
