/*
 * Registers the shared command-line options on a sys::OptionParser, turns the parse outcome into
 * the caller's next step, and maps the level flags onto a syslog mask. The usage text is built
 * from a fixed line table once, on its first request, and kept for later calls.
 */
#include "ppv/opciones.h"

#include "sys/log.h"
#include "sys/options.h"

namespace norva {

namespace {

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
    "  [ --tralunDB ]  (type=STRING)",
    "         Path base de datos de modulos y parametros en la cabecera",
    "  [ --webDB ]  (type=STRING)",
    "         Path base de datos de prametros de la web",
    "  [ --doTest ]  (type=FLAG)",
    "         Arrancar en modo Test para desarrollo",
    "  [ --pathFicherosDebug ]  (type=STRING)",
    "         Path (sin / final) en el que dejara ficheros con listas de eventos, permisos, etc",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.",
};

}  // namespace

const std::string& textoUsoPPV() {
  static const std::string texto = sys::usageLines(kLineasUso);
  return texto;
}

tPasoPPV analizaOpcionesPPV(int argc, char** argv, tOpcionesPPV& op) {
  sys::OptionParser opciones;
  opciones.flag("vv", 0, op.vv)
      .flag("vvv", 0, op.vvv)
      .flag("vvvv", 0, op.vvvv)
      .flag("vvvvv", 0, op.vvvvv)
      .text("tralunDB", 0, op.tralunDB)
      .text("webDB", 0, op.webDB)
      .flag("doTest", 0, op.doTest)
      .text("pathFicherosDebug", 0, op.pathFicherosDebug)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  // The program name is stored before any early return, so every usage message can name it.
  op.programa = r.program;
  if (r.outcome != sys::OptionParser::Outcome::Ok) return tPasoPPV::usage;
  // The version flag is checked before the paths, so -v works without any database option.
  if (op.version) return tPasoPPV::version;
  if (op.webDB.empty() || op.tralunDB.empty()) return tPasoPPV::sinRutas;
  return tPasoPPV::seguir;
}

int mascaraLogPPV(const tOpcionesPPV& op) {
  // The highest level flag set decides the mask. --vvvvv gives the same mask as --vvvv, and with
  // no flag only errors and more severe levels pass.
  if (op.vvvvv || op.vvvv) return LOG_UPTO(LOG_INFO);
  if (op.vvv) return LOG_UPTO(LOG_NOTICE);
  if (op.vv) return LOG_UPTO(LOG_WARNING);
  return LOG_UPTO(LOG_ERR);
}

}  // namespace norva
