#include "trapcast/trapcast_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "db/errores.h"
#include "db/sqlite2.h"
#include "db/tablas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "trapcast/ciclo.h"
#include "trapcast/opciones.h"

namespace norva {
namespace {

sqlite* abreBaseDatos(const std::string& path) {
  {
    std::ifstream f(path);
    if (!f) {
      std::cout << "No existe la base de datos. Saliendo..." << std::flush;
      std::exit(1);
    }
  }
  char* error = nullptr;
  sqlite* db = sqlite_open(path.c_str(), 2, &error);
  if (db != nullptr) {
    if (error != nullptr) sqlite_freemem(error);
    return db;
  }
  std::printf("Error abriendo base de datos: %s : %s. Saliendo...", path.c_str(), std::strerror(errno));
  std::fflush(stdout);
  if (error != nullptr) {
    norvadb::perrorSqlite(error);
    sqlite_freemem(error);
  }
  std::exit(1);
}

}  // namespace

int trapcastMain(int argc, char** argv) {
  sys::logOpen("trapcast");
  norvadb::setErrorStyle(norvadb::ErrorStyle::Stderr);
  tOpcionesTrapcast op;
  const tArranqueTrapcast a = analizaLineaOrdenes(argc, argv, op, std::cout);
  if (!a.arrancar) return a.estado;
  // The daemon and its trap programs run with an empty environment; fixed
  // paths keep the root read at start, and the clock its speed-up (read here,
  // before the environment goes).
  (void)sys::timeScale();
  ::clearenv();
  tBasesTrap bases;
  bases.configuracion = abreBaseDatos(op.configDB);
  bases.status = abreBaseDatos(op.statusDB);
  bases.modulos = abreBaseDatos(op.modulosDB);
  // A file that opens but lacks a table used here is named once.
  norvadb::compruebaTablas(bases.configuracion, op.configDB, {"configuracion"}, "abreBaseDatos");
  norvadb::compruebaTablas(bases.status, op.statusDB, {"alarma", "siglevel"}, "abreBaseDatos");
  norvadb::compruebaTablas(bases.modulos, op.modulosDB, {"variableModulo"}, "abreBaseDatos");

  static tTraps traps;
  tCicloTrapcast ciclo(traps, bases);
  ciclo.arranca();
  for (;;) ciclo.pasada();
}

}  // namespace norva
