// Command line of the alarm controller vigil.
//
// analizaLineaOrdenes() reads the options and decides whether the daemon
// starts: it answers --help (also for an unknown option, a missing argument
// or a missing database path: the usage on `out`, status 0) and --version,
// and stops on a value out of range (its message on `err`, status 1), all
// before any database is opened. It never ends the process itself.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace norva {

constexpr const char* kVersionVigil = "0.1";

struct tOpciones {
  bool vv = false;                // --vv
  bool vvv = false;               // --vvv
  bool vvvv = false;              // --vvvv
  bool vvvvv = false;             // --vvvvv
  int32_t freqConf = 60;          // --freqConf, seconds, 10..300
  std::string statusDB;           // --statusDB
  std::string configDB;           // --configDB
  std::string tralunDB;           // --tralunDB
  int32_t sleepInicial = 60;      // --sleepInicial, seconds, 10..300
  bool help = false;              // -h, --help
  bool version = false;           // -v, --version
  std::string programa;           // argv[0] as typed
};

// What the program does after reading its command line.
struct tArranque {
  bool arrancar;  // true: start the daemon
  int estado;     // otherwise: exit status
};

tArranque analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::ostream& out, std::ostream& err);

// The usage text that follows "usage: <program>".
const std::string& textoUso();

// Log mask of the verbosity flags (the highest one given decides); error and
// critical lines always pass, debug acts as info.
int mascaraLog(const tOpciones& op);
// Sets the log mask; with --vvvvv first logs, at error level, that debug
// output is not available.
void aplicaNivelesLog(const tOpciones& op);

}  // namespace norva
