// Checker "svc": the output services after a channel-mapping notice.
//
// The main daemon queues a row in ordenEnvioTrapChannelMapping when it
// rewrites ServiciosSalida. A check with notices queued (or after an
// unknown result) empties the notice table and compares the services with
// those of the last comparison that found a difference; a difference is
// CHECK_CRITICAL with every service listed:
//   valor     "SID/status: " + "<OSID>/<Status>/<SID>/<LCN> " per row
//   valorSNMP "(<rows>) "    + "<OSID>:<Status>:<SID>:<LCN> " per row
// (rows in LCN order, numbers unsigned, Status its low eight bits), and it
// turns the service HARD at once. The critical verdict is held, without
// looking at the notices, until the newest "svc" alarm row (the one
// inserted last) is marked recovered (by the SNMP trap sender); alarma is
// read through the cycle's verdict on it, and an unread table holds the
// verdict. No difference: CHECK_OK, both texts
// "OK". A notice table that cannot be emptied: CHECK_UNKNOWN, the notices
// stay for the next check. No output service: CHECK_UNKNOWN, valor "NA".
// A notice table that cannot be read gives no result (CHECK_SIN_LECTURA),
// except after an unknown result, when it is emptied and compared anyway.
#pragma once
#include <cstdint>
#include <map>

#include "vigil/servicechecker.h"

namespace norva {

class tcheckersvc : public tservicechecker {
 public:
  struct tServicioSalida {
    int32_t LCN;
    int32_t fk_identificadorOSID;
    int32_t SID;
    uint8_t Status;
  };

  int doCheck() override;
  int errorHardInmediato() override { return 1; }

  std::map<uint32_t, tServicioSalida> serviciosPrevios;
  int32_t ultimoEstado = CHECK_OK;

 private:
  int compara();
};

}  // namespace norva
