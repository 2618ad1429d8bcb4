/*
 * Turns the command line into tOpcionesCellwarden and a start decision. Each option is bound to a
 * field, the parser fills the fields, and its outcome picks usage, version, an error or the start.
 * The verbosity flags become a log mask.
 */
#include "cellwarden/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva {

namespace {

// Written by hand, not derived from the parser below: renaming an option or changing the range of
// statsMaxTimeDb needs the same change here.
const char* const kLineasUso[] = {
    " [ -hv ] ",
    "  [ --resetModem ]  (type=FLAG)",
    "         Resetear hardware modem al arrancar",
    "  [ --statusDB ]  (type=STRING)",
    "         Path base de datos de status de la unidad de control",
    "  [ --configDB ]  (type=STRING)",
    "         Path base de datos de configuraciones de la unidad de control",
    "  [ --vv ]  (type=FLAG)",
    "         Enable log_warning",
    "  [ --vvv ]  (type=FLAG)",
    "         Enable log_notice + log_warning",
    "  [ --vvvv ]  (type=FLAG)",
    "         Enable log_info + log_notice + log_warning",
    "  [ --vvvvv ]  (type=FLAG)",
    "         Enable log_debug + Enable log_info + log_notice + log_warning",
    "  [ --statsMaxTimeDb ]  (type=INTEGER, range=600...86400, default=7200)",
    "         Tiempo en segundos del que se guarda en base de datos estadisticas de envios",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.",
};

tArranqueCellwarden uso(const tOpcionesCellwarden& op, std::ostream& out) {
  sys::writeUsage(out, op.programa, textoUsoCellwarden());
  return {false, 0};
}

}  // namespace

const std::string& textoUsoCellwarden() {
  // Joined on the first call only; later calls return the same string.
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

tArranqueCellwarden analizaLineaOrdenes(int argc, char** argv, tOpcionesCellwarden& op, std::ostream& out,
                                        std::ostream& err) {
  sys::OptionParser opciones;
  opciones.flag("resetModem", 0, op.resetModem)
      .text("statusDB", 0, op.statusDB)
      .text("configDB", 0, op.configDB)
      .flag("vv", 0, op.vv)
      .flag("vvv", 0, op.vvv)
      .flag("vvvv", 0, op.vvvv)
      .flag("vvvvv", 0, op.vvvvv)
      .integer("statsMaxTimeDb", 0, op.statsMaxTimeDb, 600, 86400)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  // Set before the outcome is looked at, so the usage and version lines name the program even
  // after a parse error.
  op.programa = r.program;
  switch (r.outcome) {
    case sys::OptionParser::Outcome::RangeError:
      err << r.message << "\n";
      return {false, sys::kRangeErrorStatus};
    case sys::OptionParser::Outcome::Bad:
    case sys::OptionParser::Outcome::Help:
      return uso(op, out);
    case sys::OptionParser::Outcome::Ok:
      break;
  }
  if (op.version) {
    out << op.programa << " version " << kVersionCellwarden << "\n";
    return {false, 1};
  }
  // Checked after --version, so the version still prints without database paths; missing either
  // path prints the usage and the status is 0.
  if (op.statusDB.empty() || op.configDB.empty()) return uso(op, out);
  return {true, 0};
}

int mascaraLog(const tOpcionesCellwarden& op) {
  // Tested from the most verbose down, so the highest flag wins: --vv --vvv gives
  // LOG_UPTO(LOG_NOTICE), and --vvvvv gives the same mask as --vvvv.
  if (op.vvvvv || op.vvvv) return LOG_UPTO(LOG_INFO);
  if (op.vvv) return LOG_UPTO(LOG_NOTICE);
  if (op.vv) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

void aplicaNivelesLog(const tOpcionesCellwarden& op) {
  // Logged before the new mask is set, so this line goes out under the mask already in force.
  if (op.vvvvv) sys::log(LOG_ERR, "init", "The application does not support log_debug, compile with -DDEBUG");
  sys::logSetMask(mascaraLog(op));
}

}  // namespace norva
