/*
 * Holds the daemon's checker table as one function-local static vector, built on the first call
 * and shared after it. Each maker is a crea<C> instance that returns a new checker owned through
 * its base.
 */
#include "vigil/tabla_checkers.h"

#include "vigil/checker_heartbeat.h"
#include "vigil/checker_modulos.h"
#include "vigil/checker_siglevel.h"
#include "vigil/checker_svc.h"
#include "vigil/checker_tralunstats.h"
#include "vigil/checker_variables.h"

namespace norva {

namespace {

// Ownership passes to the caller; deletion goes through the base's virtual destructor.
template <class C>
std::unique_ptr<tservicechecker> crea() {
  return std::unique_ptr<tservicechecker>(new C());
}

}  // namespace

const tTablaCheckers& tablaCheckers() {
  static const tTablaCheckers tabla = {
      {"temperatura", false, crea<tcheckertemperatura>},
      {"tralunstats", false, crea<tcheckertralunstats>},
      {"nummodulos", false, crea<tcheckerNumModulos>},
      {"cam", true, crea<tcheckerCAM>},
      {"ber", true, crea<tcheckerBER>},
      {"heartbeat", true, crea<tcheckerheartbeat>},
      {"svc", true, crea<tcheckersvc>},
      {"syncadquired", false, crea<tcheckerSignalAdquired>},
      {"modulealarm", false, crea<tcheckermodulealarm>},
      {"nivelsalida", false, crea<tcheckerNivelSalida>},
  };
  return tabla;
}

// An exact, case-sensitive match: only "heartbeat" and "svc" answer true.
bool cierraElTrapSender(const std::string& servicio) { return servicio == "heartbeat" || servicio == "svc"; }

}  // namespace norva
