// Checker "tralunstats": the share of failed sends on the module bus in the
// last statistics period, for the whole unit (the newest tralunStats row,
// the one inserted last whatever its time) and,
// while the unit is within limits, per module (modulo rows in address
// order; the first module over a threshold decides).
//
// A share is failures x 100 / sends in unsigned 32-bit arithmetic, and
// exceeds a threshold when strictly greater. Results: CHECK_UNKNOWN without
// statistics (valor "NA") or with 0 unit sends (valor kept), CHECK_CRITICAL
// or CHECK_WARNING with valor the unit share ("%d") or
// "Modulo <address>: <share>% tralun errors", else CHECK_OK. A NULL counter
// reads as 0; modules with 0 sends are skipped. valorSNMP stays empty. A
// modulo table that cannot be read gives no result (CHECK_SIN_LECTURA).
#pragma once
#include <cstdint>

#include "vigil/servicechecker.h"

namespace norva {

class tcheckertralunstats : public tservicechecker {
 public:
  // "vigil_porcentajefallostralunwarn", "vigil_porcentajefallostraluncrit".
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;

  int32_t warnPercent = 50;
  int32_t critPercent = 90;
};

}  // namespace norva
