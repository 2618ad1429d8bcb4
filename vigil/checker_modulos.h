// Checkers of table modulo:
//  - tcheckermodulealarm ("modulealarm"): every module whose alarm word is
//    not 0;
//  - tcheckerNumModulos ("nummodulos"): the highest bus address in use
//    against vigil_nummodulos.
#pragma once
#include <cstdint>

#include "vigil/servicechecker.h"

namespace norva {

// Modules in address order. CHECK_CRITICAL when one has alarms, with valor
// "Modulo/Alarma:" followed by "<address>/<alarms> " per such module and
// valorSNMP "(<rows>) " followed by
// "<type>_<model>:<address>/<alarms>.<detailed status> " per such module;
// otherwise CHECK_OK with valor empty. An empty table keeps the previous
// texts and verdict: CHECK_CRITICAL while valor is not empty (such an OK
// judged no module: okSinDatos). A table that cannot be read is handled as
// an empty one while valor is not empty (the kept CHECK_CRITICAL), and
// otherwise gives no result.
class tcheckermodulealarm : public tservicechecker {
 public:
  int doCheck() override;
  bool okSinDatos() const override { return okSinDatos_; }

 private:
  bool okSinDatos_ = false;
};

// valor and valorSNMP the highest address ("%d"); CHECK_CRITICAL when
// numModulos is set (not 0) and differs from it, CHECK_OK otherwise. No
// module: CHECK_UNKNOWN with valor "NA".
class tcheckerNumModulos : public tservicechecker {
 public:
  // "vigil_nummodulos": the expected number (0: none configured).
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;

  int32_t numModulos = 0;
};

}  // namespace norva
