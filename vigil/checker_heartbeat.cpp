#include "vigil/checker_heartbeat.h"

#include <cstdint>
#include <cstring>

#include "sys/clock.h"
#include "sys/setting_number.h"

namespace norva {

int tcheckerheartbeat::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_HeartbeatTime") != 0) return 0;
  // Minutes as the board's 32-bit long holds them; in seconds they and the
  // time they are added to fit 64 bits.
  heartbeatPeriod = sys::settingNumber("procesaParametro", nombre, v, INT32_MIN, INT32_MAX, 0) * 60;
  return 1;
}

int tcheckerheartbeat::doCheck() {
  if (lastResult == CHECK_CRITICAL) {
    if (ultimaAlarmaRecuperada("heartbeat") == 1) lastResult = CHECK_OK;
  } else {
    const uint64_t ahora = sys::monotonicSeconds();
    if (!lastHeartbeat || int64_t(*lastHeartbeat) + heartbeatPeriod < int64_t(ahora)) {
      lastResult = CHECK_CRITICAL;
      lastHeartbeat = ahora;
    }
  }
  return lastResult;
}

}  // namespace norva
