#include "tralun/tralun_main.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "sys/log.h"
#include "sys/output.h"
#include "sys/paths.h"
#include "sys/single_copy.h"
#include "tralun/cabecera.h"
#include "tralun/opciones.h"

namespace norva_modules {

int ejecutaTralun(int argc, char** argv) {
  // Error lines reach the console when the system logger is down.
  sys::logOpen("tralun", LOG_CONS);
  tOpciones op;
  const tArranque arranque = analizaLineaOrdenes(argc, argv, op, std::cout, std::cerr);
  if (!arranque.arrancar) return arranque.estado;

  // One copy at a time: a second would drive the same bus and modules. The
  // lock comes before the log file, so that a copy refused here leaves the
  // running copy's log as it is.
  if (sys::takeProgramLock("tralun") < 0) return 1;
  // Standard output and error (descriptors 1 and 2, so perror() and the
  // library's lines too) go to the log file. A file that does not open is
  // reported and the output stays where it was.
  std::unique_ptr<sys::OutputToFile> redireccion;
  if (!op.logfile.empty()) {
    redireccion.reset(new sys::OutputToFile(op.logfile));
    if (!redireccion->ok()) std::perror(op.logfile.c_str());
  }
  aplicaNivelesLog(op);

  tCabecera cabecera;
  if (!cabecera.init(sys::path("/dev/tralun"), op.tralunDB, op.configDB, op.tralunStatsFreq, op.tralunStatsFile,
                     op.tralunStatsMaxTimeDb, op.tralunSleepTime, false, op.pcaplogfile)) {
    std::cerr << "Error inicializando cabecera" << std::endl;
    return 1;
  }
  return cabecera.loop();
}

}  // namespace norva_modules
