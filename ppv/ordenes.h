// The pay-per-view service's tuning-mode and OSD_DATA orders.
//
// RVZ_M_SINT: "01" shows the module's OSD pages; "02" and twelve upper-case
// hex digits (service_id, transport_id, network_id) tune it to a service,
// and is in force only when ID_SERVICE holds the same service_id. A change
// already queued (pending or taken) with the same value is not queued again;
// one with another value does not block it.
// OSD_DATA: the page file's path; in force when the module already names it,
// except for the first order of the run to each module (so every module gets
// its current file once after a start).
// A writer that cannot read the module's variables or the queue queues
// nothing (the next pass tries again).
#pragma once
#include <map>
#include <string>

#include "db/sqlite2.h"
#include "ppv/estado.h"

namespace norva {

enum class tOrden { enVigor, yaEnCola, encolada, fallo };

// "02%02X%02X%02X%02X%02X%02X" of the service.
std::string ordenVideo(const tServicioPPV& s);

tOrden ordenModoSintonizacion(sqlite* modulos, long dir, const std::string& orden);
// 1 when queued now or already queued, else 0.
int enviaOrdenModoSintonizacionModulo(sqlite* modulos, long dir, const std::string& orden);

tOrden ordenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta, bool primera);
// 1 when an equal order is already queued, else 0.
int enviaOrdenOSD_DATA(sqlite* modulos, long dir, const std::string& ruta, bool primera);

// The video order of every assignment.
void enviaOrdenesActivacionVideo(sqlite* modulos, const std::map<long, tAsignacionVideo>& asignaciones);

}  // namespace norva
