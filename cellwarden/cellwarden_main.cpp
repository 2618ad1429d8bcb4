#include "cellwarden/cellwarden_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <syslog.h>

#include "cellwarden/ciclo.h"
#include "cellwarden/ficheros_ppp.h"
#include "cellwarden/modem_gsm.h"
#include "cellwarden/opciones.h"
#include "cellwarden/sms.h"
#include "db/errores.h"
#include "db/sqlite2.h"
#include "db/tablas.h"
#include "pinbank/pinbank.h"
#include "sys/log.h"
#include "sys/single_copy.h"

namespace norva {

namespace {

// Opens one database; null (after its critical line) when it does not open.
sqlite* abreDb(const std::string& path) {
  char* error = nullptr;
  errno = 0;
  sqlite* db = sqlite_open(path.c_str(), 2, &error);
  if (db != nullptr) return db;
  sys::log(LOG_CRIT, "initDb", "Error opening data base: " + path + ":" + std::strerror(errno));
  if (error != nullptr) {
    norvadb::perrorSqlite(error);
    sqlite_freemem(error);
  }
  return nullptr;
}

// Closes the databases of a start that failed; the exit status 1.
int cierraBases(tCellwarden& c) {
  sqlite_close(c.db);
  sqlite_close(c.dbWeb);
  c.db = c.dbWeb = nullptr;
  return 1;
}

}  // namespace

int ejecutaCellwarden(int argc, char** argv) {
  sys::logOpen("cellwarden");
  ::openlog("cellwarden", LOG_PID, LOG_DAEMON);
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);

  tOpcionesCellwarden op;
  const tArranqueCellwarden arranque = analizaLineaOrdenes(argc, argv, op, std::cout, std::cerr);
  if (!arranque.arrancar) return arranque.estado;
  aplicaNivelesLog(op);

  // One copy at a time: two on one modem mix their commands into the messages.
  const int candado = sys::takeProgramLock("cellwarden");
  if (candado < 0) return 1;

  // Both databases are needed by every pass: without one the daemon stops.
  tCellwarden c;
  c.db = abreDb(op.statusDB);
  if (c.db == nullptr) return 1;
  c.dbWeb = abreDb(op.configDB);
  if (c.dbWeb == nullptr) return cierraBases(c);
  norvadb::compruebaTablas(c.db, op.statusDB, {"ordenSms", "paramStatus"}, "initDb");
  norvadb::compruebaTablas(c.dbWeb, op.configDB, {"configuracion"}, "initDb");
  escribeFicherosPPP();
  c.statsMaxTimeDb = op.statsMaxTimeDb;

  tArm9Hard pines{-1, nullptr};
  if (init_arm9_hard_pin(&pines) != 0) {
    sys::log(LOG_CRIT, "main", "Error inicializando acceso al hardware");
    return cierraBases(c);
  }
  configura_hard_pin(&pines, PIOD_OFFSET, 16, ARM9_INPUT_PIN, 0);

  static tModemGsm modem;
  c.modem = &modem;
  modem.candado = candado;
  // Outcomes not written yet would be lost when the process becomes the PPP
  // daemon.
  modem.antesDePPP = [&c] { escribeResultadosPendientes(c.db, c.sms); };
  if (!modem.abreModem(&pines, kDispositivoModem, c.dbWeb, op.resetModem)) {
    sys::log(LOG_ERR, "main", "Error initializing access to modem");
    return cierraBases(c);
  }
  for (;;) pasada(c);
}

}  // namespace norva
