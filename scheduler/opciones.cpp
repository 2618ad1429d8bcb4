/*
 * Reads the scheduler's command line into tOpcionesScheduler and chooses between usage, version
 * and running. It builds the usage text once, and mascaraLog turns the level flags into a syslog
 * mask.
 */
#include "scheduler/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva {

namespace {

const char* const kLineasUso[] = {
    " [ -lhv ] ",
    "  [ --tralunDB ]  (type=STRING)",
    "         Path base de datos modulos tralun",
    "  [ --webDB ]  (type=STRING)",
    "         Path base de datos de prametros de la web",
    "  [ -l ] [ --logfile ]  (type=STRING)",
    "         Path para fichero de log",
    "  [ --vv ]  (type=FLAG)",
    "         Enable log_warning",
    "  [ --vvv ]  (type=FLAG)",
    "         Enable log_notice + log_warning",
    "  [ --vvvv ]  (type=FLAG)",
    "         Enable log_info + log_notice + log_warning",
    "  [ --vvvvv ]  (type=FLAG)",
    "         Enable log_debug + Enable log_info + log_notice + log_warning",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.",
};

}  // namespace

const std::string& textoUso() {
  // Joined on the first call and kept for the life of the process.
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

tPaso analizaLineaOrdenes(int argc, char** argv, tOpcionesScheduler& op) {
  sys::OptionParser opciones;
  opciones.text("tralunDB", 0, op.tralunDB)
      .text("webDB", 0, op.webDB)
      .text("logfile", 'l', op.logfile)
      .flag("vv", 0, op.vv)
      .flag("vvv", 0, op.vvv)
      .flag("vvvv", 0, op.vvvv)
      .flag("vvvvv", 0, op.vvvvv)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  // Taken before the outcome is checked, so a failed parse can still name the program in its
  // usage.
  op.programa = r.program;
  // Any outcome but Ok wins over -v: a bad option given together with -v prints the usage.
  if (r.outcome != sys::OptionParser::Outcome::Ok) return tPaso::usage;
  if (op.version) return tPaso::version;
  return tPaso::seguir;
}

int mascaraLog(const tOpcionesScheduler& op) {
  // The three highest flags give the same mask, which stops at notices; info and debug messages
  // never pass it.
  if (op.vvvvv || op.vvvv || op.vvv) return LOG_UPTO(LOG_NOTICE);
  if (op.vv) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

}  // namespace norva
