/*
 * Runs the sigwatch daemon. The command line decides first: usage, version and range errors return
 * at once, and test mode prints one detector reading per second for ever without touching any
 * database. Otherwise the program lock is taken, the detector and the three databases are opened
 * and their tables checked, and pasada runs with the shared tSigwatch context and the chosen input
 * every 5 s until the process is killed.
 */
#include "sigwatch/sigwatch_main.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "db/errores.h"
#include "db/sqlite2.h"
#include "db/tablas.h"
#include "sigwatch/contexto.h"
#include "sigwatch/detector_rf.h"
#include "sigwatch/opciones.h"
#include "sigwatch/pasada.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/options.h"
#include "sys/single_copy.h"

namespace norva {

namespace {

constexpr const char* kDetector = "/dev/rfdetector";

// Never returns null: a failed open is logged, reported with sqlite's message (or the path when it
// gives none), and ends the process with status 1.
sqlite* openDb(const std::string& ruta) {
  char* error = nullptr;
  sqlite* db = sqlite_open(ruta.c_str(), 0, &error);
  if (db == nullptr) {
    sys::log(LOG_CRIT, "openDb", std::string("Error abriendo base de datos: ") + (error ? error : ""));
    norvadb::perrorSqlite(error ? error : ruta.c_str());
    if (error) sqlite_freemem(error);
    std::exit(1);
  }
  return db;
}

int modoTest(const tOpciones& op) {
  tDetectorRF detector;
  if (!detector.init(kDetector)) return 1;
  detector.setParametrosEntrada(op.frecuencia, op.canal, op.entrada);
  for (;;) {
    int estado = 255, alarmas = 255;
    detector::tNivelesDetector n;
    uint8_t valido = 0;
    // A reading is printed whether or not `valido` gets set.
    detector.leeNiveles(estado, alarmas, n.tensionLoop, n.tensionRF, n.nivelLoop, n.nivelRF, n.temperatura, valido);
    std::fputs(lineaModoTest(estado, alarmas, n).c_str(), stdout);
    std::fflush(stdout);
    sys::sleepSeconds(1);
  }
}

}  // namespace

int ejecutaSigwatch(int argc, char** argv) {
  // Error lines reach the console when the system logger is down.
  sys::logOpen("sigwatch", LOG_CONS);
  norvadb::setErrorStyle(norvadb::ErrorStyle::Stderr);

  tOpciones op;
  std::string mensaje;
  switch (analizaLineaOrdenes(argc, argv, op, mensaje)) {
    case tPasoSigwatch::usage:
      sys::writeUsage(std::cout, op.programa, textoUso());
      return 0;
    case tPasoSigwatch::rango:
      std::cerr << mensaje << std::endl;
      return sys::kRangeErrorStatus;
    case tPasoSigwatch::version:
      std::printf("%s version %s\n", op.programa.c_str(), kVersionSigwatch);
      return 0;
    case tPasoSigwatch::seguir:
      break;
  }
  sys::logSetMask(mascaraLog(op));
  if (op.vvvvvv || op.vvvvv) sys::log(LOG_ERR, "main", "La aplicacion no soporta log_debug, compile con -DDEBUG");
  // Test mode comes before the database check, so it runs with no database paths given.
  if (op.test == 1) return modoTest(op);

  // Any missing database path prints the usage and returns 0, as when the usage is asked for.
  if (op.tralunDB.empty() || op.configDB.empty() || op.statusDB.empty()) {
    sys::writeUsage(std::cout, op.programa, textoUso());
    return 0;
  }
  // One copy at a time: a second would store every reading twice and drive
  // the same attenuation.
  if (sys::takeProgramLock("sigwatch") < 0) return 1;
  // The lock is taken before the detector is opened, so a second copy exits without touching the
  // device.
  tDetectorRF detector;
  if (!detector.init(kDetector)) return 1;
  tSigwatch sw;
  sw.tralunDb = openDb(op.tralunDB);
  sw.configDb = openDb(op.configDB);
  sw.statusDb = openDb(op.statusDB);
  norvadb::compruebaTablas(sw.tralunDb, op.tralunDB, {"modulo", "variableModulo", "ordenCambiarPotSalida"}, "openDb");
  norvadb::compruebaTablas(sw.configDb, op.configDB, {"configuracion"}, "openDb");
  norvadb::compruebaTablas(sw.statusDb, op.statusDB, {"siglevel", "paramStatus"}, "openDb");
  sw.signalStatsMaxTimeDb = op.signalStatsMaxTimeDb;
  sw.contadorVacuum = 100;
  for (;;) {
    pasada(sw, detector, op.entrada);
    sys::sleepSeconds(5);
  }
}

}  // namespace norva
