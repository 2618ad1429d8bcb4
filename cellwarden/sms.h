// SMS orders of table ordenSms (status database): the alarm controller
// queues them, the cycle sends each pending one once per ready pass and
// writes the outcome back: sent (estado 1), still pending with one more
// attempt counted, or failed after the third attempt (estado 2). An order
// is marked sent only after the modem's "OK". Its outcome gets two rounds
// of the three attempts (another program may hold the database for about
// 12 s); an order whose outcome could still not be written is sent again in
// a later pass.
#pragma once
#include "cellwarden/modem_gsm.h"
#include "db/sqlite2.h"

namespace norva {

void procesaSmsPendientes(sqlite* db, tModemGsm& modem);
// Received messages are not handled: an empty hook.
void procesaSmsRecibidos(sqlite* dbWeb);

}  // namespace norva
