// Command line of the main daemon tralun.
//
// analizaLineaOrdenes() reads the options, answers --help and --version,
// refuses to start without both database paths and reports range errors; it
// writes to the given streams and never ends the process itself, so that
// main() alone decides when to exit.
#pragma once
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace norva_modules {

constexpr const char* kVersionTralun = "0.1";

struct tOpciones {
  std::string configDB;              // --configDB
  std::string tralunDB;              // --tralunDB
  std::string tralunStatsFile;       // --tralunStatsFile
  int32_t tralunStatsFreq = 60;      // --tralunStatsFreq, seconds
  int32_t tralunStatsMaxTimeDb = 7200;  // --tralunStatsMaxTimeDb, seconds
  int32_t tralunSleepTime = 200;     // --tralunSleepTime, milliseconds
  std::string logfile;               // -l, --logfile
  std::string pcaplogfile;           // -p, --pcaplogfile
  bool warning = false;              // --vv
  bool notice = false;               // --vvv
  bool info = false;                 // --vvvv
  bool debug = false;                // --vvvvv
  bool trazaBus = false;             // --vvvvvv
  bool help = false;                 // -h, --help
  bool version = false;              // -v, --version
  std::string programa;              // argv[0]
  int32_t primerArgumento = 0;       // index of the first non-option argument
};

// An integer option outside its range; what() is the operator's message.
class tErrorRango : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What main() does after reading the command line.
struct tArranque {
  bool arrancar;  // true: start the daemon
  int estado;     // otherwise: exit status
};

// Reads argv into `op`, in this order: options as they come (-h prints the
// usage on `out` at once, an unknown option or a missing argument prints the
// short hint on `err`, a range error prints its message on `err`); then the
// version line on `out`; then the hint when a database path is missing.
tArranque analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::ostream& out, std::ostream& err);

// Parses only, throwing tErrorRango for a value out of range; false for an
// unknown option or a missing argument. Stops at -h with op.help set.
bool parseaOpciones(int argc, char** argv, tOpciones& op);

// The usage text that follows "usage: <program>".
const std::string& textoUso();
// Status 0: "usage: <program><text>" on `out`; else the short hint on `err`.
void muestraUso(const std::string& programa, int estado, std::ostream& out, std::ostream& err);

// Log mask of the level flags (the highest flag wins). Error and critical
// lines always pass; debug is not available and acts as info.
int mascaraLog(const tOpciones& op);
// Sets the log mask; with --vvvvv or --vvvvvv first logs, at error level,
// that debug output is not available.
void aplicaNivelesLog(const tOpciones& op);

}  // namespace norva_modules
