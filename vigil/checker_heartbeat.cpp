#include "vigil/checker_heartbeat.h"

#include <cstdint>
#include <cstring>

#include "db/tAlarma.h"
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
    if (norvadb::tAlarma::ultimaAlarmaPorTipo(dbStatus_, norvadb::tSqlite2parent("heartbeat")) == 1)
      lastResult = CHECK_OK;
  } else {
    const int64_t ahora = int64_t(sys::now());
    if (lastHeartbeat + heartbeatPeriod < ahora) {
      lastResult = CHECK_CRITICAL;
      lastHeartbeat = ahora;
    }
  }
  return lastResult;
}

}  // namespace norva
