// Command line of the unit model tool.
//
// -h, an unknown option or a missing argument give the usage (exit status
// 0); a value out of range its "parameter range error: ..." message (exit
// status 1, shown before the log is opened); -v the version block.
#pragma once
#include <cstdint>
#include <string>

namespace norva {

struct tOpcionesModelo {
  int32_t sysloglevel = 4;  // -s, --sysloglevel 0..5
  int32_t model = 1;        // --model 0..2: 0 KRO-310, 1 KRO-320, 2 KRO-330
  bool help = false;
  bool version = false;
  std::string programa;
  int primerOperando = 0;
};

enum class tPasoModelo { usage, version, rango, seguir };

tPasoModelo analizaLineaOrdenes(int argc, char** argv, tOpcionesModelo& op, std::string& mensaje);

// The usage text that follows "usage: <program>".
const std::string& textoUso();
// The version block: an empty line, "Version: 1.0", the build date and time.
std::string textoVersion();
// Log mask of a syslog level 0..5.
int mascaraNivel(int nivel);

}  // namespace norva
