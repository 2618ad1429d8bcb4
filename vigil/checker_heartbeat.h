// Checker "heartbeat": a sign of life of the unit. It reports CHECK_CRITICAL
// (which turns its service HARD at once, opening a "heartbeat" alarm) at the
// first check after start and then at the first check more than
// heartbeatPeriod seconds after the previous heartbeat was raised, and holds
// it until the newest "heartbeat" alarm row is marked recovered (the SNMP
// trap sender does that once it has handled it). Its texts stay empty.
//
// The period runs on the monotonic clock: the system clock set forward or
// back (the scheduler sets it from a module) neither stops the heartbeats
// for the length of the step nor hastens them. A monotonic reading counts
// from boot, so "no heartbeat raised yet" is a state of its own, never a
// time of 0. While alarma cannot be read the pending heartbeat stays
// pending (an unread table is no recovery), and the table is not tried
// again in a cycle where it has already failed.
#pragma once
#include <cstdint>
#include <optional>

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
  // Monotonic seconds at which the last heartbeat was raised; none before
  // the first.
  std::optional<uint64_t> lastHeartbeat;
  int lastResult = CHECK_OK;
};

}  // namespace norva
