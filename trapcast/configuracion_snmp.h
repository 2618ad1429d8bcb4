// The SNMP settings from table configuracion: read on the first passes
// (until a community and a manager are known) and whenever the web front
// end sets SNMP_actualizado to "1", which is then put back to "0".
#pragma once
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "trapcast/traps.h"

namespace norva {

// The extended module list of SNMP_modulos_extendido_activados: the number
// in front of each line feed (text after the last one is ignored).
std::vector<int> listaModulosExtendidos(const std::string& valor);

// What one call of leeConfiguracionSNMP did.
struct tLecturaSNMP {
  bool listaAplicada = false;  // a trap list was applied (every active descriptor reset)
  // SNMP_actualizado was found set to "1" (in this call, or in an earlier
  // one whose read failed)
  bool actualizado = false;
  // The settings were to be read and every attempt failed (a database held
  // past the attempts, the table renamed away): nothing was changed, and the
  // next call reads them again.
  bool fallida = false;
};

// leeConfiguracionSNMP: one call per outer pass. Also refreshes the unit
// identity texts.
tLecturaSNMP leeConfiguracionSNMP(tTraps& t, sqlite* configuracion);

}  // namespace norva
