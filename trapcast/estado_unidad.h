// The unit status texts of the heartbeat, cam and ber notifications: unit
// model, serial number, software and kernel versions, uptime, detector
// temperature and the readings of the unit's own module (ZOX9_ variables).
#pragma once
#include <string>

#include "db/sqlite2.h"
#include "trapcast/traps.h"

namespace norva {

// Formats of the module readings; "not available" when the value is too
// short for its format.
std::string formateaVersionZOX(const std::string& v);  // ZOX9_77: 0102 -> 01.02, 10203 -> 102.03
std::string formateaBER(const std::string& v);         // ZOX9_25: 0A1F03 -> 0A.31E-03
std::string formateaTemperaturaDetector(long medioGrados);  // 61 -> 30.5C

// Entry 2 and the unit model from siglevelctl_modelolector; once at start,
// and again (by the cycle, before the settings) while every attempt of the
// read failed, for any cause (tTraps::modeloPendiente); "KRO-XXX" only when
// the table read has no such row.
void leeModeloLector(tTraps& t, sqlite* configuracion);

// Serial number ("/etc/norva_serial"), software version (the package tool,
// kept in "/tmp/versKRO") and kernel version ("uname -rv", kept in
// "/tmp/versKernel"); every outer pass.
void refrescaIdentidad(tTraps& t);

// Module readings, detector temperature and uptime ("uptime", kept in
// "/tmp/upt"); on heartbeat, cam and ber rows.
void leeEstadoUnidad(tTraps& t, sqlite* modulos, sqlite* status);

}  // namespace norva
