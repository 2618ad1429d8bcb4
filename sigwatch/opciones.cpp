/*
 * Parses the RF level controller's command line into tOpciones and sorts the outcome into
 * continue, version, usage or range error. The usage text is built once from fixed lines. A range
 * error on one of the three options with a short letter is rewritten to name that letter.
 * mascaraLog turns the verbosity flags into a syslog priority mask.
 */
#include "sigwatch/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva {

namespace {

// One entry per usage line, handed to sys::usageLines; the ranges printed here must be kept in
// step with the ranges given to the parser below.
const char* const kLineasUso[] = {
    " [ -fcehv ] ",
    "  [ --vv ]  (type=FLAG)",
    "         Enable log_warning",
    "  [ --vvv ]  (type=FLAG)",
    "         Enable log_notice + log_warning",
    "  [ --vvvv ]  (type=FLAG)",
    "         Enable log_info + log_notice + log_warning",
    "  [ --vvvvv ]  (type=FLAG)",
    "         Enable log_debug + Enable log_info + log_notice + log_warning",
    "  [ --vvvvvv ]  (type=FLAG)",
    "         Enable log_tralun + log_debug + Enable log_info + log_notice + log_warning",
    "  [ --test ]  (type=INTEGER, range=0...1, default=1)",
    "         doTest: 1 ejecutar en modo test, 0: ejecutar modo normal",
    "  [ -f ] [ --frecuencia ]  (type=INTEGER, range=600...1000000, default=865000)",
    "         Frecuencia a escuchar",
    "  [ -c ] [ --canal ]  (type=INTEGER, range=0...1, default=0)",
    "         Tipo canal: 0:analogico, 1:digital",
    "  [ -e ] [ --entrada ]  (type=INTEGER, range=0...2, default=1)",
    "         entrada: 0:Loopthrough, 1:RF, 2:ambos",
    "  [ --statusDB ]  (type=STRING)",
    "         Path base de datos de status de la unidad de control",
    "  [ --configDB ]  (type=STRING)",
    "         Path base de datos de configuraciones de la unidad de control",
    "  [ --tralunDB ]  (type=STRING)",
    "         Path base de datos de modulos y parametros en la cabecera",
    "  [ --signalStatsMaxTimeDb ]  (type=INTEGER, range=600...86400, default=7200)",
    "         Tiempo en segundos del que se guarda en base de datos estadisticas de se\xF1" "al leidas",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.",
};

// The range messages name the options that have a short letter by it.
std::string nombreCorto(std::string mensaje) {
  // Only these three options have a short letter; messages about any other option pass unchanged.
  static const char* const kLargos[][2] = {{"frecuencia", "f"}, {"canal", "c"}, {"entrada", "e"}};
  const std::string prefijo = "parameter range error: ";
  for (const auto& par : kLargos) {
    const std::string largo = prefijo + par[0] + " ";
    // The trailing space stops a longer option name with the same start from matching. Example:
    // "parameter range error: canal 5" becomes "parameter range error: c 5".
    if (mensaje.compare(0, largo.size(), largo) == 0) return prefijo + par[1] + " " + mensaje.substr(largo.size());
  }
  return mensaje;
}

}  // namespace

const std::string& textoUso() {
  // Built on the first call and kept for the rest of the process.
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

tPasoSigwatch analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::string& mensaje) {
  sys::OptionParser opciones;
  // Each option is bound to its field in `op`, and each integer option carries the range the
  // parser enforces.
  opciones.flag("vv", 0, op.vv)
      .flag("vvv", 0, op.vvv)
      .flag("vvvv", 0, op.vvvv)
      .flag("vvvvv", 0, op.vvvvv)
      .flag("vvvvvv", 0, op.vvvvvv)
      .integer("test", 0, op.test, 0, 1)
      .integer("frecuencia", 'f', op.frecuencia, 600, 1000000)
      .integer("canal", 'c', op.canal, 0, 1)
      .integer("entrada", 'e', op.entrada, 0, 2)
      .text("statusDB", 0, op.statusDB)
      .text("configDB", 0, op.configDB)
      .text("tralunDB", 0, op.tralunDB)
      .integer("signalStatsMaxTimeDb", 0, op.signalStatsMaxTimeDb, 600, 86400)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  // Program name and first operand are recorded even when parsing fails.
  op.programa = r.program;
  op.primerOperando = r.firstPositional;
  switch (r.outcome) {
    case sys::OptionParser::Outcome::Ok:
      break;
    case sys::OptionParser::Outcome::RangeError:
      mensaje = nombreCorto(r.message);
      return tPasoSigwatch::rango;
    // Every outcome other than success or a range error asks for the usage text.
    default:
      return tPasoSigwatch::usage;
  }
  // The version flag counts only after a clean parse.
  return op.version ? tPasoSigwatch::version : tPasoSigwatch::seguir;
}

int mascaraLog(const tOpciones& op) {
  // The most verbose flag that is set decides; with none set, only errors and more severe messages
  // pass.
  if (op.vvvvvv || op.vvvvv || op.vvvv) return LOG_UPTO(LOG_INFO);
  if (op.vvv) return LOG_UPTO(LOG_NOTICE);
  if (op.vv) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

}  // namespace norva
