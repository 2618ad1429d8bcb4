// Command line of the SNMP trap sender:
//   trapcast [ -vh ] <config_db> <tmp_db> <headend_db>
// analizaLineaOrdenes() answers -v/--version (the version lines) and
// -h/--help, an unknown option or fewer than three paths (the usage), all
// with status 0 and before any database is opened; it never ends the
// process itself.
#pragma once
#include <ostream>
#include <string>

namespace norva {

constexpr const char* kVersionTrapcast = "0.1";

struct tOpcionesTrapcast {
  std::string configDB, statusDB, modulosDB;
};

struct tArranqueTrapcast {
  bool arrancar;  // true: start the daemon
  int estado;     // otherwise: exit status
};

tArranqueTrapcast analizaLineaOrdenes(int argc, char** argv, tOpcionesTrapcast& op, std::ostream& out);

// The usage text that follows "usage: <program>".
const std::string& textoUsoTrapcast();

}  // namespace norva
