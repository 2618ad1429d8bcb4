// Checkers of the RF level readings (table siglevel, status database):
//  - tcheckerNivelSalida ("nivelsalida"): the output level of every module
//    with an output frequency (variable alias "fout") against the analogue
//    or the digital window;
//  - tcheckertemperatura ("temperatura"): the newest reading's temperature
//    against a window with a warning band of a tenth of its width inside.
#pragma once
#include "vigil/servicechecker.h"

namespace norva {

// For n "fout" variables the n newest readings (the ones inserted last,
// whatever time they hold) are read (fewer: critical,
// "No hay lecturas niveles salida" in both texts). Each module is judged by
// its newest reading among them (none: out of limits, nothing written); the
// readings are looked up by address, so a check is linear in n. Level:
// nivelLoop / 100 (integer division), window by `digital` (1: digital),
// bounds included. valor "Modulo"/"Modulo(s)" and
// " <address>(freq:<fout>):<level>dBuV" per module out of its window, or
// "OK"; valorSNMP "(<n>) " and "<address> " per such module. No "fout"
// variable: both "OK". A window given upside down is swapped (and kept so).
// Either table unread: no result (CHECK_SIN_LECTURA).
class tcheckerNivelSalida : public tservicechecker {
 public:
  // "vigil_minnivelsalida_ana", "vigil_maxnivelsalida_ana",
  // "vigil_minnivelsalida_dig", "vigil_maxnivelsalida_dig" (dBuV).
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;

  float minNivelAna = 0;
  float maxNivelAna = 0;
  float minNivelDig = 0;
  float maxNivelDig = 0;
};

// t = temperatura x 0.5 of the newest reading (the one inserted last); valor and valorSNMP t with
// "%.02f". Below minTemp or above maxTemp: CHECK_CRITICAL; within margen of
// either: CHECK_WARNING; otherwise CHECK_OK. No reading: CHECK_UNKNOWN,
// valor "NA".
class tcheckertemperatura : public tservicechecker {
 public:
  // "vigil_mintemp", "vigil_maxtemp" (degrees Celsius); a bound past the
  // other one swaps the window; margen follows.
  int procesaParametro(const char* nombre, const char* valor) override;
  int doCheck() override;

  float minTemp = 0.0f;
  float maxTemp = 40.0f;
  float margen = 4.0f;
};

}  // namespace norva
