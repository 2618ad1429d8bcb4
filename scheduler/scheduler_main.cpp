#include "scheduler/scheduler_main.h"

#include <iostream>
#include <memory>
#include <syslog.h>

#include "db/errores.h"
#include "scheduler/ciclo.h"
#include "scheduler/opciones.h"
#include "sys/log.h"
#include "sys/options.h"
#include "sys/output.h"
#include "sys/single_copy.h"

namespace norva {

int ejecutaScheduler(int argc, char** argv) {
  sys::logOpen("scheduler");
  ::openlog("scheduler", LOG_PID, LOG_DAEMON);
  norvadb::setErrorStyle(norvadb::ErrorStyle::Stderr);

  tOpcionesScheduler op;
  const tPaso paso = analizaLineaOrdenes(argc, argv, op);
  if (paso == tPaso::usage) {
    sys::writeUsage(std::cout, op.programa, textoUso());
    return 0;
  }
  if (paso == tPaso::version) {
    std::cout << op.programa << " version " << kVersionScheduler << "\n";
    return 0;
  }
  // One copy at a time: a second would carry out every schedule twice. The
  // lock comes before the log file, so that a copy refused here leaves the
  // running copy's log as it is; a run without both database paths takes
  // none and writes its usage into its log file.
  const bool sinRutas = op.tralunDB.empty() || op.webDB.empty();
  if (!sinRutas && sys::takeProgramLock("scheduler") < 0) return 1;
  // The log file takes both standard streams for the life of the process.
  std::unique_ptr<sys::OutputToFile> salida;
  if (!op.logfile.empty()) salida = std::make_unique<sys::OutputToFile>(op.logfile);
  if (op.vvvvv) sys::log(LOG_ERR, "main", "The application does not support log_debug, compile with -DDEBUG");
  sys::logSetMask(mascaraLog(op));
  if (sinRutas) {
    sys::writeUsage(std::cout, op.programa, textoUso());
    std::cout.flush();
    return 0;
  }
  tScheduler scheduler(op.tralunDB, op.webDB);
  scheduler.loop();
  return 0;
}

}  // namespace norva
