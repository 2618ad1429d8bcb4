// Command line of the scheduler.
//
// analizaLineaOrdenes() reads the options and decides whether the daemon
// starts. Every option error (an unknown option, a missing argument), -h and
// a missing database path give the usage on `out` and exit status 0; -v gives
// the version line. The log file (-l) is applied by the caller before the
// paths are checked, so the usage of a run without paths lands in it.
#pragma once
#include <ostream>
#include <string>

namespace norva {

constexpr const char* kVersionScheduler = "0.1";

struct tOpcionesScheduler {
  std::string tralunDB;  // --tralunDB
  std::string webDB;     // --webDB
  std::string logfile;   // -l, --logfile
  bool vv = false;       // --vv
  bool vvv = false;      // --vvv
  bool vvvv = false;     // --vvvv
  bool vvvvv = false;    // --vvvvv
  bool help = false;     // -h, --help
  bool version = false;  // -v, --version
  std::string programa;  // argv[0] as typed
};

// What the program does after reading its command line.
enum class tPaso { usage, version, seguir };

tPaso analizaLineaOrdenes(int argc, char** argv, tOpcionesScheduler& op);

// The usage text that follows "usage: <program>".
const std::string& textoUso();

// Log mask of the level flags (the highest given decides): --vvvvv, --vvvv
// and --vvv give warnings and notices, --vv warnings; errors always pass.
int mascaraLog(const tOpcionesScheduler& op);

}  // namespace norva
