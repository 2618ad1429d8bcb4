// One pass of the GSM modem controller: purge of old status rows, the
// modem's check, its state into paramStatus, the pending SMS orders while
// the modem is ready, and the wait for a data call (60 s), which ends the
// process when a call is connected.
#pragma once
#include "cellwarden/modem_gsm.h"
#include "cellwarden/sms.h"
#include "db/sqlite2.h"

namespace norva {

constexpr int kEsperaLlamadaCiclo = 60;

struct tCellwarden {
  sqlite* db = nullptr;       // status database
  sqlite* dbWeb = nullptr;    // configuration database
  int statsMaxTimeDb = 7200;  // retention of paramStatus rows, s
  tModemGsm* modem = nullptr;
  tSeguimientoSms sms;  // outcomes of this run not yet written
};

// The pass without the call wait (tests run it alone).
void pasadaSinLlamada(tCellwarden& c);
// A whole pass.
void pasada(tCellwarden& c);

}  // namespace norva
