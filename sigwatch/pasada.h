// One pass of the RF level controller: configuration, the unit's own
// output settings ("KRO-330"), one level check per module with an output
// frequency ("fout"), then the purge of old readings and, every 101 full
// passes, "vacuum" of the status database. The daemon runs one every 5 s.
#pragma once
#include "sigwatch/contexto.h"
#include "sigwatch/detector_rf.h"
#include "db/tVariableModulo.h"

namespace norva {

// 0 analog, 1 digital (a WUD module's WUD_10 value otherwise).
int tipoCanalModulo(const norvadb::tVariableModulo& fila, sqlite* tralunDb);

// One pass with `entrada` (the --entrada value), without the closing sleep.
void pasada(tSigwatch& sw, tDetectorRF& detector, int entrada);

// The test-mode line of one reading (status, alarms and five readings).
std::string lineaModoTest(int estado, int alarmas, const detector::tNivelesDetector& n);

}  // namespace norva
