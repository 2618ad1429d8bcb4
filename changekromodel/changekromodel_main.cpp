/*
 * Parses the command line and answers usage, version or a range error on the standard streams
 * before anything else runs. Only then does it open logging at the chosen level and fix the
 * settings that depend on the environment before clearing it. It then sends the chosen model to
 * the RF detector, and the exit status tells whether that order was accepted.
 */
#include "changekromodel/changekromodel_main.h"

#include <cstdlib>
#include <iostream>
#include <syslog.h>

#include "changekromodel/opciones.h"
#include "sigwatch/detector_rf.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/options.h"
#include "sys/paths.h"

namespace norva {

namespace {

// The same identity goes both to the project log and to the system syslog; the mask from
// mascaraNivel then drops records above the chosen level.
void initLog(const char* ident, int nivel) {
  sys::logOpen(ident);
  ::openlog(ident, LOG_PID | LOG_CONS | LOG_NDELAY, LOG_DAEMON);
  sys::logSetMask(mascaraNivel(nivel));
}

}  // namespace

int ejecutaChangekromodel(int argc, char** argv) {
  tOpcionesModelo op;
  std::string mensaje;
  switch (analizaLineaOrdenes(argc, argv, op, mensaje)) {
    case tPasoModelo::usage:
      sys::writeUsage(std::cout, op.programa, textoUso());
      return 0;
    case tPasoModelo::rango:
      std::cerr << mensaje << std::endl;
      return sys::kRangeErrorStatus;
    case tPasoModelo::version:
      std::cout << textoVersion();
      return 0;
    case tPasoModelo::seguir:
      break;
  }
  // Logging opens only after parsing, so usage, version and range messages reach the terminal and
  // not the log.
  initLog("changekromodel", op.sysloglevel);
  const int modelo = op.model;
  // The fixed paths' root and the clock's speed are taken from the
  // environment before it is cleared.
  (void)sys::root();
  (void)sys::timeScale();
  ::clearenv();

  tDetectorRF detector(tDetectorRF::kHerramienta);
  // A detector that cannot be opened ends the run before any model is sent.
  if (!detector.init("/dev/rfdetector")) return 1;
  if (detector.setModelo(modelo)) return 0;
  sys::logLine(LOG_ERR, "ERROR, impossible to configure the KRO model");
  return 1;
}

}  // namespace norva
