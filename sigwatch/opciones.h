// Command line of the RF level controller.
//
// analizaLineaOrdenes() reads every option. -h, an unknown option or a
// missing argument give the usage (exit status 0); a value out of range gives
// its "parameter range error: ..." message, to be shown on the error stream
// with exit status 1 before anything is opened; -v the version line.
#pragma once
#include <cstdint>
#include <string>

namespace norva {

constexpr const char* kVersionSigwatch = "0.1";

struct tOpciones {
  bool vv = false, vvv = false, vvvv = false, vvvvv = false, vvvvvv = false;
  int32_t test = 1;
  int32_t frecuencia = 865000;
  int32_t canal = 0;
  int32_t entrada = 1;
  std::string statusDB, configDB, tralunDB;
  int32_t signalStatsMaxTimeDb = 7200;
  bool help = false;
  bool version = false;
  std::string programa;
  int primerOperando = 0;
};

enum class tPasoSigwatch { usage, version, rango, seguir };

// `mensaje` receives the range message.
tPasoSigwatch analizaLineaOrdenes(int argc, char** argv, tOpciones& op, std::string& mensaje);

// The usage text that follows "usage: <program>".
const std::string& textoUso();

// Log mask of the switches: --vvvv and above info, --vvv notices, --vv
// warnings; errors always.
int mascaraLog(const tOpciones& op);

}  // namespace norva
