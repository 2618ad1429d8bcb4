#include "vigil/tabla_checkers.h"

namespace norva {

const tTablaCheckers& tablaCheckers() {
  // The checkers themselves join this table as they are written.
  static const tTablaCheckers tabla = {
      {"temperatura", false, nullptr},   {"tralunstats", false, nullptr}, {"nummodulos", false, nullptr},
      {"cam", true, nullptr},            {"ber", true, nullptr},          {"heartbeat", true, nullptr},
      {"svc", true, nullptr},            {"syncadquired", false, nullptr}, {"modulealarm", false, nullptr},
      {"nivelsalida", false, nullptr},
  };
  return tabla;
}

}  // namespace norva
