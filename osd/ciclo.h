// The OSD sender's pass, once a minute (at once in test mode): both
// databases reopened, the modules to show a message read from msj_osd,
// the message step for each module shown, and the end-of-message order
// "02FFFFFF" for each module still listed whose message was shown in the
// previous pass. An end order that could not be queued is tried again in
// the next pass. A pass whose databases do not open or whose msj_osd rows
// cannot be read changes nothing. The modules shown are kept across a
// restart (osd/mostrados.h); a module is switched to its message only once
// the saved list names it (while the list cannot be written, its order
// waits), so that a run killed after the order leaves the next one able to
// end the message. A list that cannot be read at start (mostrados.h) is
// read again at each pass: until it reads, nothing is written to it and no
// module is switched to its message; once read, the modules it names are
// taken as shown.
#pragma once
#include <map>
#include <string>

#include "ppv/entorno.h"
#include "ppv/fichero_osd.h"

namespace norva {

class tEmisorOSD {
 public:
  // Starts from the show map an earlier run of this boot left.
  explicit tEmisorOSD(tEntornoPPV& entorno);

  void pasada();
  // 60 s; in test mode no pause, the test clock moved on 1800 s.
  void pausa();
  [[noreturn]] void loop();

  const tRegistrosOSD& registros() const { return registros_; }

 private:
  tEntornoPPV& e_;
  std::map<long, long> anterior_;  // show flags of the previous pass
  std::string guardado_;           // the shown list as last written
  bool listaPorLeer_;              // the earlier run's list not read yet
  tRegistrosOSD registros_;

  // The earlier run's list, read when it could not be at start.
  void leeListaPendiente();
};

int ejecutaOSD(int argc, char** argv);

}  // namespace norva
