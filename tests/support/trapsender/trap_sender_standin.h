// Stand-in for the SNMP trap sender's handling of alarm rows: what the
// alarm controller's tests need of it.
//
// For each of the kinds "heartbeat" and "svc", the trap sender reads the
// newest row of table alarma ("timeCreacion DESC LIMIT 1"); when its
// timeRecover is "0" it sends the trap and writes the current time into
// that row's timeRecover, which ends the alarm for the controller.
#pragma once
#include <ctime>

#include "dbfixture/test_db.h"

namespace testsupport {

// One pass of the stand-in over `status` at time `ahora`; the number of rows
// it handled (0 to 2).
int atiendeAlarmasTrapSender(TestDb& status, time_t ahora);

}  // namespace testsupport
