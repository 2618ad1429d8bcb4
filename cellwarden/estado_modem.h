// The modem's state in table paramStatus (status database), where the alarm
// controller and the SNMP trap sender read it. "gsm_rssi" keeps a history
// (a new row every pass, purged after the retention time); the other names
// keep one row each, refreshed every pass.
#pragma once
#include <string>

#include "db/sqlite2.h"

namespace norva {

// Records one value now. With `unaFila` the rows of that name are updated
// (inserted when there is none); a failed read of the table writes nothing,
// so that a locked database does not leave a second row of the name.
void grabaParamStatus(sqlite* db, const std::string& nombre, const std::string& valor, bool unaFila);
// "gsm_pin_ok": "1" or "0", one row.
void grabaPinOk(sqlite* db, bool pinOk);
// Deletes the rows older than `maxEdad` s (time < now - maxEdad), one attempt.
bool borraParamStatusAntiguos(sqlite* db, int maxEdad);

}  // namespace norva
