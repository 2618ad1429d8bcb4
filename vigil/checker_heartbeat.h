// Checker "heartbeat": a sign of life of the unit. It reports CHECK_CRITICAL
// (which turns its service HARD at once, opening a "heartbeat" alarm) at the
// first check after start and then at the first check more than
// heartbeatPeriod seconds after the previous heartbeat was raised, and holds
// it until the newest "heartbeat" alarm row is marked recovered (the SNMP
// trap sender does that once it has handled it). Its texts stay empty.
#pragma once
#include <cstdint>

#include "vigil/servicechecker.h"

namespace norva {

class tcheckerheartbeat : public tservicechecker {
 public:
  // "vigil_HeartbeatTime": the period in minutes.
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;
  int errorHardInmediato() override { return 1; }

  // Seconds; wide enough that the last time plus the period never wraps.
  int64_t heartbeatPeriod = 0;
  int64_t lastHeartbeat = 0;
  int lastResult = CHECK_OK;
};

}  // namespace norva
