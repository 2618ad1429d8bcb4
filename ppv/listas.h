// Event and permit lists of the modules taking part. An event list is kept
// per PPV identifier and read again only when a module reports another
// version (V_INFO_PPV_D+ against the stored list's header byte); a permit
// list is kept per module and read every pass, merged so that newly
// appeared permits come first. A list that cannot be read or parsed leaves
// the stored one in place.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "ppv/estado.h"

namespace norva {

// PPV identifier → bus address of the module to read its event list from.
void getListaEventosAActualizar(sqlite* modulos, const std::map<long, tListaEventosPPV>& listas,
                                std::map<long, long>& aActualizar, const tMapaModulos& pidActual);

// `pathDebug` not empty: each list read is printed into "<path>/<PID>.txt".
void actualizaListasEventos(sqlite* modulos, const tMapaModulos& pidActual, std::map<long, tListaEventosPPV>& listas,
                            const std::string& pathDebug);

void actualizaListasPermisos(sqlite* modulos, const tMapaModulos& pidActual,
                             std::map<long, std::vector<tPermisoPPV>>& permisos);

// Test mode: module 1 holds the permits 4106_35EB and 4106_35ED.
void cargaPermisosPrueba(std::map<long, std::vector<tPermisoPPV>>& permisos);

// The merge: new permits not in `guardados` first, then the rest of the new
// list, each key once, in new-list order.
std::vector<tPermisoPPV> mezclaPermisos(const std::vector<tPermisoPPV>& guardados,
                                        const std::vector<tPermisoPPV>& nuevos);

}  // namespace norva
