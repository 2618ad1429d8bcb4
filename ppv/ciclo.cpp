/*
 * Runs the service as one object with two kinds of state. estado_ lasts across passes: lists,
 * permits, assignments, OSD file records and the modules already sent OSD_DATA. pasada_ holds the
 * four identifier and operator maps, rebuilt each pass and reset at its end. pasada reads the
 * maps, queues activation orders, refreshes the lists, assigns video and calls pasoOSD for each
 * module in pidActual with a non-zero value. loop alternates pasada and pausa without end.
 */
#include "ppv/ciclo.h"

#include <iostream>
#include <syslog.h>

#include "ppv/activacion.h"
#include "ppv/asignacion.h"
#include "ppv/cadenas.h"
#include "ppv/configuracion.h"
#include "ppv/listas.h"
#include "ppv/ordenes.h"
#include "ppv/paginas.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

namespace {

void aviso(const std::string& texto) { sys::log(LOG_NOTICE, "main", texto); }

}  // namespace

bool tServicioPagoPPV::pasada() {
  aviso("INITIATION iteration");
  aviso("Initialize the DB");
  if (!initDb(e_)) {
    sys::log(LOG_ERR, "main", "Databases not open, pass skipped");
    return false;
  }
  aviso("Ticket office configuration list load");
  // Each loader is called before the `&& leido`, so all four run even after one of them fails.
  bool leido = cargaConfiguracionPPV(e_.config, pasada_.configPID);
  leido = cargaConfiguracionOperadorPPV(e_.config, pasada_.configOperador) && leido;
  aviso("Load modules with PID");
  leido = cargaModulosConPID(e_.modulos, pasada_.pidActual) && leido;
  leido = cargaModulosOperador(e_.modulos, pasada_.operadorActual) && leido;
  if (!leido) {
    // Without them every module would look changed: nothing is queued.
    sys::log(LOG_ERR, "main", "Configuration or module identifiers not read, pass skipped");
    pasada_ = tPasadaPPV();
    return false;
  }
  aviso("Check modules activation status");
  // This trims pidActual to the modules taking part, still with their current identifiers, so the
  // list, permit and OSD steps below see only those modules.
  checkEstadoActivacionModulos(e_.modulos, pasada_.configPID, pasada_.pidActual);
  actualizaOperadorModulos(e_.modulos, pasada_.configOperador, pasada_.operadorActual);
  aviso("Event list update");
  actualizaListasEventos(e_.modulos, pasada_.pidActual, estado_.listas, e_.pathFicherosDebug);
  if (e_.test) cargaPermisosPrueba(estado_.permisos);
  aviso("Permission list update");
  actualizaListasPermisos(e_.modulos, pasada_.pidActual, estado_.permisos);
  aviso("Assign video to modules depending on the permissions and events");
  if (e_.test) {
    sys::log(LOG_NOTICE, "obtenerAsignacionesDeVideoAModulos",
             "*********Using time for Test: " + formatoHoraTest(e_.horaParaTest) + " (" +
                 std::to_string(e_.horaParaTest) + ")");
  }
  obtenerAsignacionesDeVideoAModulos(e_.config, e_.ahora(), estado_.listas, estado_.permisos, estado_.asignaciones);
  if (e_.test) {
    std::cout << "*********horaParaTest: " << formatoHoraTest(e_.horaParaTest) << " (" << e_.horaParaTest << ")"
              << std::endl;
  }
  aviso("Send video activation order to the modules that must have it enabled");
  enviaOrdenesActivacionVideo(e_.modulos, estado_.asignaciones);
  aviso("Send OSD to modules with PID that has no video assigned");
  // A configured module whose current identifier is still 0 gets no OSD until its new identifier
  // shows in the module database.
  for (const auto& [dir, pid] : pasada_.pidActual) {
    if (pid != 0) pasoOSD(dir, pid);
  }
  pasada_ = tPasadaPPV();
  return true;
}

void tServicioPagoPPV::pasoOSD(long dir, long pid) {
  if (estado_.asignaciones.count(dir) != 0) {
    aviso("NO OSD sent to module " + std::to_string(dir) + ", video activated");
    // The next content starts again at version 1 and is sent whatever
    // path the module names.
    estado_.registros.erase(dir);
    estado_.osdEnviado.erase(dir);
    return;
  }
  aviso("Send OSD to module " + std::to_string(dir));
  // Tuning mode "01" is ordered on every pass the module gets OSD.
  enviaOrdenModoSintonizacionModulo(e_.modulos, dir, "01");

  tDatosPaginas datos;
  datos.dir = dir;
  // Without a list for the identifier or permits for the module, those pointers keep the defaults
  // of tDatosPaginas.
  const auto lista = estado_.listas.find(pid);
  if (lista != estado_.listas.end()) datos.lista = &lista->second;
  const auto permisos = estado_.permisos.find(dir);
  if (permisos != estado_.permisos.end()) datos.permisos = &permisos->second;
  datos.zona = e_.zonaNombre;
  datos.indiceZona = e_.zonaIndice;
  datos.ahora = e_.ahora();
  datos.test = e_.test;
  datos.pathDebug = e_.pathFicherosDebug;
  std::vector<norva::tTeletextPage*> pags;
  generaListaPaginasTeletextoModulo(e_.config, datos, pags);
  int paginas = 0;
  std::vector<uint8_t> bytes = codificaPaginas(pags, paginas);
  // The pages belong to this method and are freed once encoded.
  for (norva::tTeletextPage* p : pags) delete p;

  const tResultadoFicheroOSD f =
      actualizaFicheroOSD(estado_.registros, dir, std::move(bytes), paginas, 127, 127, false, "Error opening file ");
  if (!f.ok) return;  // no file: no order; the next pass writes it again
  // The last argument is true until an order for this module has been queued, and again after
  // video clears its record.
  const tOrden r = ordenOSD_DATA(e_.modulos, dir, f.ruta, estado_.osdEnviado.count(dir) == 0);
  if (r == tOrden::yaEnCola) std::cout << "Send OSD_DATA command  to module " << dir << std::endl;
  // A failed order leaves the module unrecorded, so the next pass sends it as a first one again.
  if (r == tOrden::yaEnCola || r == tOrden::encolada) estado_.osdEnviado.insert(dir);
}

void tServicioPagoPPV::pausa() {
  if (e_.test) {
    sys::sleepSeconds(5);
    // Each test pass moves the test clock 5 minutes, so an hour of schedules runs in about a
    // minute.
    e_.horaParaTest += 300;
  } else {
    sys::sleepSeconds(60);
  }
  aviso("END iteration");
}

void tServicioPagoPPV::loop() {
  aviso("PPV loop begin");
  for (;;) {
    pasada();
    pausa();
  }
}

int ejecutaPPV(int argc, char** argv) {
  tEntornoPPV entorno;
  const int salida = arrancaPPV(argc, argv,
                                {"ppv", 2008, 9, 25, 17, 30, {"configuracion"}, {"variableModulo", "variableModuloModif"}},
                                entorno);
  // 0 or 1 from start-up (usage, version or a lock not taken) ends the program; -1 goes on into
  // the loop.
  if (salida >= 0) return salida;
  tServicioPagoPPV servicio(entorno);
  servicio.loop();
}

}  // namespace norva
