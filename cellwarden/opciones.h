// Command line of the GSM modem controller cellwarden.
//
// analizaLineaOrdenes() reads the options and decides whether the daemon
// starts: the usage on `out` with status 0 for --help, an unknown option, a
// missing argument or a missing database path; the version line with status
// 1 for --version; a value out of range stops it with its message on `err`
// and status 1. All of it before anything else is touched.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace norva {

constexpr const char* kVersionCellwarden = "0.1";

struct tOpcionesCellwarden {
  bool resetModem = false;         // --resetModem
  std::string statusDB;            // --statusDB
  std::string configDB;            // --configDB
  bool vv = false;                 // --vv
  bool vvv = false;                // --vvv
  bool vvvv = false;               // --vvvv
  bool vvvvv = false;              // --vvvvv
  int32_t statsMaxTimeDb = 7200;   // --statsMaxTimeDb, seconds, 600..86400
  bool help = false;               // -h, --help
  bool version = false;            // -v, --version
  std::string programa;            // argv[0] as typed
};

struct tArranqueCellwarden {
  bool arrancar;  // true: start the daemon
  int estado;     // otherwise: exit status
};

tArranqueCellwarden analizaLineaOrdenes(int argc, char** argv, tOpcionesCellwarden& op, std::ostream& out,
                                        std::ostream& err);

// The usage text that follows "usage: <program>".
const std::string& textoUsoCellwarden();

// Log mask of the verbosity flags (the highest one given decides).
int mascaraLog(const tOpcionesCellwarden& op);
// Sets the mask; with --vvvvv first logs that debug output is not available.
void aplicaNivelesLog(const tOpcionesCellwarden& op);

}  // namespace norva
