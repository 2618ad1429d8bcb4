// The SNMP settings from table configuracion: read on the first passes
// (until a community and a manager are known) and whenever the web front
// end sets SNMP_actualizado to "1", which is then put back to "0".
//
// Each asked re-read resets every active descriptor, so open alarms are
// notified again. When the write putting the flag back to "0" is refused
// (a full disk), the flag reads "1" at every later call: the settings are
// still read at each, but once the first of those re-reads went through,
// the others apply them (and reset the descriptors) only when they differ
// from the settings in force, and the saved state is not stripped again, so
// one change is notified once and an unchanged alarm is not sent every pass
// for as long as the refusal lasts. Such a re-read that fails (the table
// held) is made at the next call as one of its kind, compared likewise,
// even when the refusal ended in between.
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
  // The saved state lost its manager and community in this call
  // (olvidaEnviado): the file no longer holds what was last saved.
  bool estadoOlvidado = false;
};

// leeConfiguracionSNMP: one call per outer pass. Also refreshes the unit
// identity texts.
tLecturaSNMP leeConfiguracionSNMP(tTraps& t, sqlite* configuracion);

}  // namespace norva
