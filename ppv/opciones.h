// Command line shared by the pay-per-view service and the OSD sender.
//
// Every option error (an unknown option, a missing argument) and -h give the
// usage and exit status 0; -v only sets the version flag and parsing goes
// on. The level flags are independent here; leeOpciones() turns them into
// the log mask. An empty --webDB, then an empty --tralunDB, is a usage exit.
#pragma once
#include <string>

namespace norva {

constexpr const char* kVersionPPV = "0.1";

struct tOpcionesPPV {
  bool vv = false;     // --vv
  bool vvv = false;    // --vvv
  bool vvvv = false;   // --vvvv
  bool vvvvv = false;  // --vvvvv
  std::string tralunDB;           // --tralunDB
  std::string webDB;              // --webDB
  bool doTest = false;            // --doTest
  std::string pathFicherosDebug;  // --pathFicherosDebug
  bool help = false;              // -h, --help
  bool version = false;           // -v, --version
  std::string programa;           // argv[0]
};

// usage: an option error or -h (the usage at once); sinRutas: a database
// path missing (the usage once the log flags are applied).
enum class tPasoPPV { usage, version, sinRutas, seguir };

// Reads the options.
tPasoPPV analizaOpcionesPPV(int argc, char** argv, tOpcionesPPV& op);

// The usage text that follows "usage: <program>".
const std::string& textoUsoPPV();

// Log mask of the level flags: --vvvvv and --vvvv info, notices and
// warnings; --vvv notices and warnings; --vv warnings; errors always.
int mascaraLogPPV(const tOpcionesPPV& op);

}  // namespace norva
