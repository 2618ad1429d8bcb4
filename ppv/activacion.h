// Module activation: every pass queues PID_PPV_D+ and OPERADOR_PPV_D+
// changes wherever a module's current value differs from its configuration,
// clears the identifier of modules no longer configured, and trims the
// current-identifier map to the modules that take part (configured with a
// non-zero identifier). Only the models "XEV-K602" and "XEV-K701" get these
// orders; a change already pending or taken blocks a new one whatever its
// value.
#pragma once
#include "db/sqlite2.h"
#include "ppv/estado.h"

namespace norva {

// 1 when the order is queued now or one is already in the queue; 0 when the
// module does not support the service, the queue could not be read or the
// insert failed.
int grabaOrdenNuevo(sqlite* modulos, long dir, const char* variable, long valor);

// Sleeps 1 s for each module left in `actual` after the switched-off ones
// (paces the bus traffic of the orders).
void checkEstadoActivacionModulos(sqlite* modulos, const tMapaModulos& configurado, tMapaModulos& actual);
void actualizaOperadorModulos(sqlite* modulos, const tMapaModulos& configurado, const tMapaModulos& actual);

}  // namespace norva
