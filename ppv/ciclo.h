// The pay-per-view service's pass, once a minute: both databases reopened;
// configured and current identifiers and operators read; activation orders;
// event and permit lists refreshed; events assigned to modules; a video
// order for every module with an event now and the OSD pages, their file
// and its OSD_DATA order for every other module taking part.
//
// A pass whose databases do not open, or whose configuration and module
// identifiers cannot be read, does nothing else (logged); the pause between
// passes is kept.
#pragma once
#include "ppv/entorno.h"
#include "ppv/estado.h"

namespace norva {

class tServicioPagoPPV {
 public:
  explicit tServicioPagoPPV(tEntornoPPV& entorno) : e_(entorno) {}

  // One pass without its closing pause; false when it was skipped.
  bool pasada();
  // The pause after a pass: 60 s, or 5 s with the test clock moved on 300 s.
  void pausa();
  // Passes for ever.
  [[noreturn]] void loop();

  const tEstadoPPV& estado() const { return estado_; }

 private:
  void pasoOSD(long dir, long pid);

  tEntornoPPV& e_;
  tEstadoPPV estado_;
  tPasadaPPV pasada_;
};

// main() of the service.
int ejecutaPPV(int argc, char** argv);

}  // namespace norva
