// SMS orders of table ordenSms (status database): the alarm controller
// queues them, the cycle sends each pending one once per ready pass and
// writes the outcome back: sent (estado 1), still pending with one more
// attempt counted, or failed after the third attempt (estado 2). An order
// is marked sent only after the modem's "OK". Its outcome gets two rounds
// of the three attempts (another program may hold the database for about
// 12 s); an outcome that could still not be written is kept in memory and
// written in a later pass: an order the modem accepted is never sent again
// in the same run, and one that failed gets no more than its three
// attempts. A missing or unusable number or text is an invalid order:
// logged, not sent, failed at its third attempt without a modem reset. A
// text longer than one message is sent cut to what one message holds
// (cellwarden/texto_sms.h), told once.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "cellwarden/modem_gsm.h"
#include "db/sqlite2.h"

namespace norva {

// The orders of this run whose outcome is not in the table yet, by
// idOrdenSms: those of earlier passes and those of the pass in progress.
struct tSeguimientoSms {
  struct tOrden {
    int estado = 0;  // 1 sent, 2 failed, 0 still pending
    int64_t intentos = 0;
    time_t hora = 0;  // when the outcome was known
  };
  std::map<std::string, tOrden> ordenes;
  std::map<std::string, tOrden> pasada;
};

void procesaSmsPendientes(sqlite* db, tModemGsm& modem, tSeguimientoSms& seguimiento);
// Writes every outcome kept in memory, all in one transaction, in at most
// three rounds with pauses of 1 and 2 s between them (the caller's PPP side
// waits: no longer than one statement's attempts, however many there are);
// one outcome whose update fails does not keep the others out. Those
// written are forgotten; those that still are not are logged, each with its
// order's id and outcome. Run before the process becomes the PPP daemon.
void escribeResultadosPendientes(sqlite* db, tSeguimientoSms& seguimiento);
// Received messages are not handled: an empty hook.
void procesaSmsRecibidos(sqlite* dbWeb);

}  // namespace norva
