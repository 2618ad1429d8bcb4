#include "vigil/checker_heartbeat.h"

#include <cstdlib>
#include <cstring>

#include "db/tAlarma.h"
#include "sys/clock.h"

namespace norva {

int tcheckerheartbeat::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_HeartbeatTime") != 0) return 0;
  heartbeatPeriod = int64_t(std::strtol(v, nullptr, 10)) * 60;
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
