/*
 * Builds the option parser on the fields of tOpcionesModelo and turns its outcome into the step
 * the tool takes next. It also renders the usage and version texts and maps a syslog level to a
 * log mask. The parse fills the fields in place, so defaults stay for options not given.
 */
#include "changekromodel/opciones.h"

#include <syslog.h>

#include "sys/options.h"

namespace norva {

namespace {

// Synopsis lines carry no newline and descriptions end in one; textoUso adds a newline only where
// none ends the entry, so each description is followed by an empty line.
const char* const kLineasUso[] = {
    " [ -shv ] ",
    "  [ -s ] [ --sysloglevel ]  (type=INTEGER, range=0...5, default=4)",
    "         Nivel de mensajes enviados al syslog:\n\t\t0 -> No loguear.\n\t\t1 -> Mostrar Errores.\n\t\t2 -> "
    "Mostrar hasta avisos.\n\t\t3 -> Mostrar hasta informaci\xC3\xB3n.\n\t\t4 -> Mostrar hasta informaci\xC3\xB3n "
    "detallada.\n\t\t5 -> Mostrar incluso mensajes de desarrollo.\n",
    "  [ --model ]  (type=INTEGER, range=0...2, default=1)",
    "         KRO model: 0:KRO-310, 1:KRO-320, 2:KRO-330\n",
    "  [ -h ] [ --help ]  (type=FLAG)",
    "         Display help information.\n",
    "  [ -v ] [ --version ]  (type=FLAG)",
    "         Output version.\n",
};

}  // namespace

const std::string& textoUso() {
  // Each description ends with its own newline, which the line adds to.
  static const std::string texto = [] {
    std::string t;
    for (const char* l : kLineasUso) {
      t += l;
      const std::string s(l);
      // Example: " [ -shv ] " gets a newline appended; "         Output version.\n" gets none; an
      // empty entry would still add one.
      if (s.empty() || s.back() != '\n') t += "\n";
    }
    return t;
  }();
  return texto;
}

std::string textoVersion() {
  return std::string("\nVersion: 1.0\nCompilation date: ") + __DATE__ + "\nTime: " + __TIME__ + "\n";
}

// Example: level 3 lets records through up to notice; 0 lets only emergency records through; 5 and
// any value outside 0..4 allow everything up to debug.
int mascaraNivel(int nivel) {
  switch (nivel) {
    case 0: return LOG_MASK(LOG_EMERG);
    case 1: return LOG_UPTO(LOG_ERR);
    case 2: return LOG_UPTO(LOG_WARNING);
    case 3: return LOG_UPTO(LOG_NOTICE);
    case 4: return LOG_UPTO(LOG_INFO);
    default: return LOG_UPTO(LOG_DEBUG);
  }
}

tPasoModelo analizaLineaOrdenes(int argc, char** argv, tOpcionesModelo& op, std::string& mensaje) {
  sys::OptionParser opciones;
  opciones.integer("sysloglevel", 's', op.sysloglevel, 0, 5)
      .integer("model", 0, op.model, 0, 2)
      .help("help", 'h', op.help)
      .flag("version", 'v', op.version);
  const sys::OptionParser::Result r = opciones.parse(argc, argv);
  op.programa = r.program;
  op.primerOperando = r.firstPositional;
  switch (r.outcome) {
    case sys::OptionParser::Outcome::Ok:
      break;
    case sys::OptionParser::Outcome::RangeError: {
      // The level is named by its letter, also in its long form.
      const std::string largo = "parameter range error: sysloglevel ";
      // Example: a message "parameter range error: sysloglevel X" becomes "parameter range error:
      // s X"; a range error of --model keeps its text as the parser gave it.
      mensaje = r.message.compare(0, largo.size(), largo) == 0
                    ? "parameter range error: s " + r.message.substr(largo.size())
                    : r.message;
      return tPasoModelo::rango;
    }
    // Every outcome other than Ok and RangeError shows the usage.
    default:
      return tPasoModelo::usage;
  }
  // The version is given only after a clean parse, and then takes the place of the normal run.
  return op.version ? tPasoModelo::version : tPasoModelo::seguir;
}

}  // namespace norva
