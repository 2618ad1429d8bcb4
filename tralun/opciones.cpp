/*
 * Handles the daemon's command line on top of sys::OptionParser. parseaOpciones binds each option
 * to a tOpciones field, with bounds for the integers. analizaLineaOrdenes turns the parse outcome
 * into a start-or-exit decision with an exit status. mascaraLog and aplicaNivelesLog turn the
 * verbosity flags into a log mask. Parsing and usage output write only to the streams passed in,
 * never ending the process.
 */
#include "tralun/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva_modules {

namespace {

// These lines are only text. The ranges and defaults they state must be kept in step by hand with
// the integer() bounds in parseaOpciones and the defaults in tOpciones.
const char* const kLineasUso[] = {
    " [ -lphv ] ",
    "   [ --configDB ] (type=STRING)",
    "          Path base de datos de configuraciones",
    "   [ --tralunDB ] (type=STRING)",
    "          Path base de datos modulos tralun",
    "   [ --tralunStatsFile ] (type=STRING)",
    "          Path en el que se alamcena el fichero con estadisticas de envios y fallos del bus tralun. Siempre se "
    "guarda en base de datos, pero si se quiere se puede guardar tambien en este fichero",
    "   [ --tralunStatsFreq ] (type=INTEGER, range=30...600, default=60)",
    "          Frecuencia en segundos de grabacion de stats en el fichero",
    "   [ --tralunStatsMaxTimeDb ] (type=INTEGER, range=600...86400, default=7200)",
    "          Tiempo en segundos del que se guarda en base de datos estadisticas de envios",
    "   [ --tralunSleepTime ] (type=INTEGER, range=0...5000, default=200)",
    "          Tiempo en milisegundos que se espera entre mensajes tralun",
    "   [ -l ] [ --logfile ] (type=STRING)",
    "          Path para fichero de log",
    "   [ -p ] [ --pcaplogfile ] (type=STRING)",
    "          Path para fichero PCAP para log de mensajes Tralun",
    "   [ --vv ] (type=FLAG)",
    "          Enable log_warning",
    "   [ --vvv ] (type=FLAG)",
    "          Enable log_notice + log_warning",
    "   [ --vvvv ] (type=FLAG)",
    "          Enable log_info + log_notice + log_warning",
    "   [ --vvvvv ] (type=FLAG)",
    "          Enable log_debug + Enable log_info + log_notice + log_warning",
    "   [ --vvvvvv ] (type=FLAG)",
    "          Enable log_tralun + log_debug + Enable log_info + log_notice + log_warning",
    "   [ -h ] [ --help ] (type=FLAG)",
    "          Display this help and exit.",
    "   [ -v ] [ --version ] (type=FLAG)",
    "          Output version information and exit.",
};

}  // namespace

// The text is built on the first call, held in a function-local static, and then reused.
const std::string& textoUso() {
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

// Status 0 means help was requested; any other status prints only the short hint on err.
void muestraUso(const std::string& programa, int estado, std::ostream& out, std::ostream& err) {
  if (estado == 0)
    sys::writeUsage(out, programa, textoUso());
  else
    sys::writeHint(err, programa);
}

// Each option writes straight into its field of `op`, so fields parsed before a failure keep their
// new values.
bool parseaOpciones(int argc, char** argv, tOpciones& op) {
  sys::OptionParser opciones;
  opciones.text("configDB", 0, op.configDB)
      .text("tralunDB", 0, op.tralunDB)
      .text("tralunStatsFile", 0, op.tralunStatsFile)
      .integer("tralunStatsFreq", 0, op.tralunStatsFreq, 30, 600)
      .integer("tralunStatsMaxTimeDb", 0, op.tralunStatsMaxTimeDb, 600, 86400)
      .integer("tralunSleepTime", 0, op.tralunSleepTime, 0, 5000)
      .text("logfile", 'l', op.logfile)
      .text("pcaplogfile", 'p', op.pcaplogfile)
      .flag("vv", 0, op.warning)
      .flag("vvv", 0, op.notice)
      .flag("vvvv", 0, op.info)
      .flag("vvvvv", 0, op.debug)
      .flag("vvvvvv", 0, op.trazaBus)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  op.programa = r.program;
  op.primerArgumento = r.firstPositional;
  // Program name and first positional are stored before a range error is thrown. Any outcome other
  // than Bad, help included, returns true.
  if (r.outcome == sys::OptionParser::Outcome::RangeError) throw tErrorRango(r.message);
  return r.outcome != sys::OptionParser::Outcome::Bad;
}

tArranque analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::ostream& out, std::ostream& err) {
  // The checks run in this order: range error, bad option, help, version, missing database. For
  // example, "-h" alone returns {false, 0}, and omitting --tralunDB prints the hint and returns
  // {false, 1}.
  bool bien;
  try {
    bien = parseaOpciones(argc, argv, op);
  } catch (const tErrorRango& e) {
    // A value out of range stops the program with its message.
    err << e.what() << "\n";
    return {false, sys::kRangeErrorStatus};
  }
  if (!bien) {
    muestraUso(op.programa, 1, out, err);
    return {false, 1};
  }
  if (op.help) {
    muestraUso(op.programa, 0, out, err);
    return {false, 0};
  }
  if (op.version) {
    out << op.programa << " version " << kVersionTralun << "\n";
    return {false, 0};
  }
  // This check comes after help and version so that those work without any database path.
  if (op.tralunDB.empty() || op.configDB.empty()) {
    muestraUso(op.programa, 1, out, err);
    return {false, 1};
  }
  return {true, 0};
}

// The highest flag wins: --vv together with --vvvv gives the info mask. Debug and trace both map
// to info.
int mascaraLog(const tOpciones& op) {
  if (op.trazaBus || op.debug || op.info) return LOG_UPTO(LOG_INFO);
  if (op.notice) return LOG_UPTO(LOG_NOTICE);
  if (op.warning) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

void aplicaNivelesLog(const tOpciones& op) {
  // The warning is logged before the new mask is applied.
  if (op.trazaBus || op.debug) sys::log(LOG_ERR, "main", "La aplicacion no soporta log_debug, compile con -DDEBUG");
  sys::logSetMask(mascaraLog(op));
}

}  // namespace norva_modules
