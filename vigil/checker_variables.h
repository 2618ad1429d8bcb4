// Checkers of one module variable per module (table variableModulo):
//  - tcheckerCAM ("cam"): the CAM variable "ZOX9_71" of a module reads "1";
//  - tcheckerBER ("ber"): the bit error rate "ZOX9_25" of a module reaches
//    vigil_maxBER;
//  - tcheckerSignalAdquired ("syncadquired"): the "sync" variable of a
//    module is not "1".
// Each reports CHECK_CRITICAL with the failing modules' addresses in `valor`
// and `valorSNMP`, or CHECK_OK; a table that cannot be read gives no result
// (CHECK_SIN_LECTURA).
#pragma once
#include "vigil/servicechecker.h"

namespace norva {

// Rows of variable "ZOX9_71" in address order. Several rows: valor
// "ZOX-300 CAM error" and " <address>" per failing row; one row: only the
// " <address>". valorSNMP "<address> " per failing row. No failing row:
// valor "OK" (valorSNMP empty); no row at all: both "OK".
class tcheckerCAM : public tservicechecker {
 public:
  int doCheck() override;
};

// As tcheckerCAM with "ZOX9_25" and "ZOX-300 BER error"; a row fails when
// its rate is at least the maximum (0 until configured, so every reading
// fails). A value too short to hold a rate is no reading: the row neither
// fails nor passes.
class tcheckerBER : public tservicechecker {
 public:
  // "vigil_maxBER": the maximum rate, as a BER text; a text too short to
  // hold a rate keeps the previous maximum.
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;

  double maxBER = 0.0;
};

// Rows of alias "sync" in address order: valor "Modulo" (one row) or
// "Modulo(s)" followed by " <address>" per module without signal; valorSNMP
// "(<rows>) " followed by "<address> " per such module. No row: both "OK".
class tcheckerSignalAdquired : public tservicechecker {
 public:
  int doCheck() override;
};

}  // namespace norva
