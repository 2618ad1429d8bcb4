/*
 * Runs one pass of the daemon: it purges old status rows, has the modem check itself and stores
 * its readings, then handles SMS only when the modem is ready.
 */
#include "cellwarden/ciclo.h"

#include "cellwarden/estado_modem.h"
#include "cellwarden/sms.h"
#include "sys/log.h"

namespace norva {

void pasadaSinLlamada(tCellwarden& c) {
  tModemGsm& modem = *c.modem;
  if (!borraParamStatusAntiguos(c.db, c.statsMaxTimeDb)) sys::log(LOG_WARNING, "main", "Error cleaning old registers");
  modem.doCheck();
  grabaPinOk(c.db, modem.pinOk);
  grabaParamStatus(c.db, "gsm_registro_red", modem.estadoRegistro.substr(0, 1), true);
  grabaParamStatus(c.db, "gsm_temperatura_en_rango", modem.temperaturaEnRango, true);
  grabaParamStatus(c.db, "gsm_temperatura", modem.temperatura, true);
  grabaParamStatus(c.db, "gsm_rssi", modem.rssi, false);
  grabaParamStatus(c.db, "gsm_ber", modem.ber, true);
  // doCheck sets preparado only when the PIN is accepted and the modem is registered at home, so
  // SMS work is skipped on every other pass.
  if (modem.preparado) {
    procesaSmsPendientes(c.db, modem, c.sms);
    procesaSmsRecibidos(c.dbWeb);
  }
}

void pasada(tCellwarden& c) {
  pasadaSinLlamada(c);
  c.modem->esperaLlamada(kEsperaLlamadaCiclo);
}

}  // namespace norva
