/*
 * Parses the command line into the three database paths, or prints the version or the usage and
 * tells the caller not to start, always with status 0.
 */
#include "trapcast/opciones.h"

#include "sys/options.h"

namespace norva {

const std::string& textoUsoTrapcast() {
  static const char* const kLineas[] = {
      " [ -vh ]  <config_db> <tmp_db>",
      "         [ -v ] [ --version ]  (type=FLAG)",
      "\t Mostrar versión del programa y salir.",
      "         [ -h ] [ --help ]  (type=FLAG)",
      "\t Mostrar esta ayuda y salir.",
      "",
      "<config_db> (type=STRING, obligatorio)",
      "\t Ruta del fichero sqlite sobre el que se leerá",
      "\t la configuracion de los trap snmp.",
      "<tmp_db> (type=STRING, obligatorio)",
      "\t Ruta del fichero sqlite sobre el que se leerán",
      "\t los eventos que provocan traps.",
      "<headend_db> (type=STRING,obligatorio)",
      "\t Ruta del fichero eqlite sobre el que se leerá",
      "\t el estado del ZOX-SKY",
  };
  // Built once, on the first call, from the line table; every later caller gets the same string.
  static const std::string texto = sys::usageLines(kLineas);
  return texto;
}

tArranqueTrapcast analizaLineaOrdenes(int argc, char** argv, tOpcionesTrapcast& op, std::ostream& out) {
  bool version = false, ayuda = false;
  sys::OptionParser parser;
  parser.flag("version", 'v', version).help("help", 'h', ayuda);
  const sys::OptionParser::Result r = parser.parse(argc, argv);
  // The version is printed only when parsing succeeded. After a parse error the usage is printed
  // instead.
  if (r.outcome == sys::OptionParser::Outcome::Ok && version) {
    out << "\nVersion: " << kVersionTrapcast << "\nCompilation date: " << __DATE__ << "\nTime: " << __TIME__ << "\n";
    return {false, 0};
  }
  // Fewer than three positionals, e.g. only two database paths, print the usage and return status
  // 0 rather than an error status.
  if (r.outcome != sys::OptionParser::Outcome::Ok || r.positional.size() < 3) {
    sys::writeUsage(out, r.program, textoUsoTrapcast());
    return {false, 0};
  }
  // The first three positionals go, in order, to the config, status and modules paths; any further
  // ones are ignored.
  op.configDB = r.positional[0];
  op.statusDB = r.positional[1];
  op.modulosDB = r.positional[2];
  return {true, 0};
}

}  // namespace norva
