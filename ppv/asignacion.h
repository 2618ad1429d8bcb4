// Which module shows which paid event now. A module may show an event when
// one of its permits matches the event's operator and session codes and one
// of the event's schedules is in force, counting the lead time
// ppv_d+_preview (900 s by default) before its start. An assignment lasts
// until its schedule ends (or lies again more than the lead time ahead);
// while it lasts the module gets no other event.
#pragma once
#include <ctime>
#include <map>
#include <vector>

#include "db/sqlite2.h"
#include "ppv/estado.h"

namespace norva {

// Candidates of one list: bus address → entries in force that its permits allow.
using tCandidatos = std::map<long, std::vector<tEntradaEventoPPV>>;

// `ahora`: the time of the pass. `config` gives the lead time.
void obtenerAsignacionesDeVideoAModulos(sqlite* config, time_t ahora, const std::map<long, tListaEventosPPV>& listas,
                                        const std::map<long, std::vector<tPermisoPPV>>& permisos,
                                        std::map<long, tAsignacionVideo>& asignaciones);

// Stage 1 serves modules with exactly one candidate, stages 2 and 3 every
// module with at least one (its first); each stage repeats while it assigns.
void asignarEventosAModulos(tCandidatos& candidatos, std::map<long, tAsignacionVideo>& asignaciones);

}  // namespace norva
