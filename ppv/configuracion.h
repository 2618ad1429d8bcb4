// Which modules take part in the pay-per-view service: the configured
// identifier and operator per module (configuration rows "<address>/<n>" of
// ppv_d+ and ppv_d+_operador) and the modules' current values (module
// variables PID_PPV_D+ and OPERADOR_PPV_D+). Each reader empties its map
// first and returns false when its rows could not be read.
#pragma once
#include "db/sqlite2.h"
#include "ppv/estado.h"

namespace norva {

bool cargaConfiguracionPPV(sqlite* config, tMapaModulos& mapa);
bool cargaConfiguracionOperadorPPV(sqlite* config, tMapaModulos& mapa);
bool cargaModulosConPID(sqlite* modulos, tMapaModulos& mapa);
bool cargaModulosOperador(sqlite* modulos, tMapaModulos& mapa);

}  // namespace norva
