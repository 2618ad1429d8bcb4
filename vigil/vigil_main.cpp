#include "vigil/vigil_main.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <syslog.h>

#include "db/errores.h"
#include "db/sqlite2.h"
#include "db/tablas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/single_copy.h"
#include "vigil/controlador_alarmas.h"
#include "vigil/opciones.h"

namespace norva {

namespace {

// Opens one database; a database that does not open ends the process with
// status 1 (the handles opened before it are left to the exit).
sqlite* openDb(const std::string& path) {
  char* error = nullptr;
  sqlite* db = sqlite_open(path.c_str(), 2, &error);
  if (db != nullptr) return db;
  sys::log(LOG_CRIT, "openDb", "Error abriendo base de datos: " + path);
  if (error != nullptr) {
    norvadb::perrorSqlite(error);
    sqlite_freemem(error);
  }
  std::exit(1);
}

}  // namespace

int ejecutaVigil(int argc, char** argv, const tTablaCheckers& tabla) {
  sys::logOpen("vigil");
  // Every line of this daemon carries its process id.
  ::openlog("vigil", LOG_PID, LOG_DAEMON);
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);

  tOpciones op;
  const tArranque arranque = analizaLineaOrdenes(argc, argv, op, std::cout, std::cerr);
  if (!arranque.arrancar) return arranque.estado;
  aplicaNivelesLog(op);
  // One copy at a time: a second would raise and send every alarm twice.
  if (sys::takeProgramLock("vigil") < 0) return 1;

  sys::log(LOG_NOTICE, "main", "********************** Vigil STARTS ********************************");
  sqlite* modulos = openDb(op.tralunDB);
  sqlite* configuracion = openDb(op.configDB);
  sqlite* status = openDb(op.statusDB);
  norvadb::compruebaTablas(modulos, op.tralunDB,
                           {"modulo", "variableModulo", "ServiciosSalida", "tralunStats", "ordenEnvioTrapChannelMapping"},
                           "openDb");
  norvadb::compruebaTablas(configuracion, op.configDB, {"configuracion"}, "openDb");
  norvadb::compruebaTablas(status, op.statusDB, {"alarma", "ordenSms", "siglevel"}, "openDb");

  tControladorAlarmas controlador(tabla);
  controlador.creaCheckers(modulos, status, configuracion, op.freqConf);
  sys::log(LOG_NOTICE, "main", "sleep de " + std::to_string(op.sleepInicial) + " segs antes de arrancar checks");
  sys::sleepSeconds(unsigned(op.sleepInicial));
  controlador.doLoop();
}

}  // namespace norva
