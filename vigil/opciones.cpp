/*
 * Parses vigil's command line into tOpciones and turns its verbosity flags into a log mask.
 * analizaLineaOrdenes registers each option with sys::OptionParser, then returns a tArranque:
 * whether to go on running, and the exit status when not. Help, bad options, version and missing
 * database paths stop the run with status 0 after printing usage or the version; a range error
 * stops it with sys::kRangeErrorStatus. aplicaNivelesLog reads the flags that parsing set, so it
 * runs after analizaLineaOrdenes.
 */
#include "vigil/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva {

namespace {

// The usage text, one entry per line, built once by textoUso; its ranges and defaults are written
// by hand and must match the integer options registered in analizaLineaOrdenes.
const char* const kLineasUso[] = {
    " [ -hv ] ",
    "  [ --vv ]  (type=FLAG)",
    "         Enable log_warning",
    "  [ --vvv ]  (type=FLAG)",
    "         Enable log_notice + log_warning",
    "  [ --vvvv ]  (type=FLAG)",
    "         Enable log_info + log_notice + log_warning",
    "  [ --vvvvv ]  (type=FLAG)",
    "         Enable log_debug + Enable log_info + log_notice + log_warning",
    "  [ --freqConf ]  (type=INTEGER, range=10...300, default=60)",
    "         Frecuencia en Segundos con la que se relee la configuracion del sistema de alarmas",
    "  [ --statusDB ]  (type=STRING)",
    "         Path base de datos de status de la unidad de control",
    "  [ --configDB ]  (type=STRING)",
    "         Path base de datos de configuraciones de la unidad de control",
    "  [ --tralunDB ]  (type=STRING)",
    "         Path base de datos de modulos y parametros en la cabecera",
    "  [ --sleepInicial ]  (type=INTEGER, range=10...300, default=60)",
    "         Tiempo en segundos que espera nada mas arrancar antes iniciar los chequeos",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.",
};

tArranque uso(const tOpciones& op, std::ostream& out) {
  sys::writeUsage(out, op.programa, textoUso());
  return {false, 0};
}

}  // namespace

const std::string& textoUso() {
  // Built on the first call only; later calls return the same string.
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

tArranque analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::ostream& out, std::ostream& err) {
  sys::OptionParser opciones;
  opciones.flag("vv", 0, op.vv)
      .flag("vvv", 0, op.vvv)
      .flag("vvvv", 0, op.vvvv)
      .flag("vvvvv", 0, op.vvvvv)
      .integer("freqConf", 0, op.freqConf, 10, 300)
      .text("statusDB", 0, op.statusDB)
      .text("configDB", 0, op.configDB)
      .text("tralunDB", 0, op.tralunDB)
      .integer("sleepInicial", 0, op.sleepInicial, 10, 300)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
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
    out << op.programa << " version " << kVersionVigil << "\n";
    return {false, 0};
  }
  // All three database paths are required: any empty one prints usage and stops the run with
  // status 0.
  if (op.tralunDB.empty() || op.configDB.empty() || op.statusDB.empty()) return uso(op, out);
  return {true, 0};
}

int mascaraLog(const tOpciones& op) {
  // --vvvvv gets the same mask as --vvvv, since log_debug is not supported; the most verbose flag
  // given wins.
  if (op.vvvvv || op.vvvv) return LOG_UPTO(LOG_INFO);
  if (op.vvv) return LOG_UPTO(LOG_NOTICE);
  if (op.vv) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

void aplicaNivelesLog(const tOpciones& op) {
  if (op.vvvvv) sys::log(LOG_ERR, "main", "The application does not support log_debug, compile with -DDEBUG");
  sys::logSetMask(mascaraLog(op));
}

}  // namespace norva
