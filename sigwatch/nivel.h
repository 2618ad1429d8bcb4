// Level check and recording: one reading of one output with the detector,
// stored as a siglevel row (and, for modules of type 21, as their "nivelrf"
// variable), then handed to the gain control and the output-power orders.
#pragma once
#include "sigwatch/contexto.h"
#include "sigwatch/detector_rf.h"

namespace norva {

// Type id of a module's "nivelrf" variable by its model id; null for a
// model without one.
const char* nombreVariableNivel(int idModelo);

// False only when the temperature is implausible (outside 30..180 half
// degrees; a detector that never answered ends there too): nothing is then
// recorded. A reading that never came back valid is recorded with zeroed
// levels but drives neither the gain control nor the power orders.
bool checkLevel(tSigwatch& sw, tDetectorRF& detector, int frecuencia, int dir, int entrada, int tipoCanal,
                int factor);

}  // namespace norva
