/*
 * Ends each of the two alarm kinds' newest open alarm row by writing the given time into its
 * timeRecover, and counts the rows it ended.
 */
#include "trapsender/trap_sender_standin.h"

#include <string>

namespace testsupport {

int atiendeAlarmasTrapSender(TestDb& status, time_t ahora) {
  int atendidas = 0;
  for (const char* tipo : {"heartbeat", "svc"}) {
    const auto filas = status.query(std::string("SELECT idAlarma, timeRecover FROM alarma WHERE tipo LIKE '") + tipo +
                                    "' ORDER BY timeCreacion DESC LIMIT 1");
    // The row is skipped when there is none, or when timeRecover is NULL or anything but "0".
    if (filas.empty() || !filas[0][1] || *filas[0][1] != "0") continue;
    status.exec("UPDATE alarma SET  timeRecover = '" + std::to_string(long(ahora)) + "'  WHERE idAlarma = '" +
                filas[0][0].value_or("") + "'");
    ++atendidas;
  }
  return atendidas;
}

}  // namespace testsupport
