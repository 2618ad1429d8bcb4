// What the pay-per-view service keeps across passes and what one pass
// builds: the parsed lists, the video assignments, the OSD file records and
// the per-pass maps of configured and current identifiers.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ppv/fichero_osd.h"
#include "ppv/lista_eventos.h"

namespace norva {

// A copy of one event in force for a module: independent of its list.
struct tAsignacionVideo {
  tEventoPPV evento;
  tHorarioPPV horario;
  tServicioPPV servicio;
};

using tMapaModulos = std::map<long, long>;  // bus address → integer

struct tEstadoPPV {
  std::map<long, tListaEventosPPV> listas;             // PPV identifier → event list
  std::map<long, std::vector<tPermisoPPV>> permisos;   // bus address → permits, newest first
  std::map<long, tAsignacionVideo> asignaciones;       // bus address → event shown
  tRegistrosOSD registros;                             // bus address → last OSD file
  // Modules whose current OSD_DATA order went out in this run (queued, or
  // found queued). Until then a module gets its file even when it already
  // names the path, so a restart sends every module its file once.
  std::set<long> osdEnviado;
};

// The maps of one pass.
struct tPasadaPPV {
  tMapaModulos configPID;        // ppv_d+
  tMapaModulos configOperador;   // ppv_d+_operador
  tMapaModulos pidActual;        // PID_PPV_D+ (trimmed to the modules taking part)
  tMapaModulos operadorActual;   // OPERADOR_PPV_D+
};

}  // namespace norva
