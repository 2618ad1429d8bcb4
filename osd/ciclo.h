// The OSD sender's pass, once a minute (at once in test mode): both
// databases reopened, the modules to show a message read from msj_osd,
// the message step for each module shown, and the end-of-message order
// "02FFFFFF" for each module still listed whose message was shown in the
// previous pass. An end order that could not be queued is tried again in
// the next pass. A pass whose databases do not open or whose msj_osd rows
// cannot be read changes nothing.
#pragma once
#include <map>

#include "ppv/entorno.h"
#include "ppv/fichero_osd.h"

namespace norva {

class tEmisorOSD {
 public:
  explicit tEmisorOSD(tEntornoPPV& entorno) : e_(entorno) {}

  void pasada();
  // 60 s; in test mode no pause, the test clock moved on 1800 s.
  void pausa();
  [[noreturn]] void loop();

  const tRegistrosOSD& registros() const { return registros_; }

 private:
  tEntornoPPV& e_;
  std::map<long, long> anterior_;  // show flags of the previous pass
  tRegistrosOSD registros_;
};

int ejecutaOSD(int argc, char** argv);

}  // namespace norva
