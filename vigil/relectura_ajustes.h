// When the alarm controller reads its settings again, and the unit model
// owed since a start that could not read it: the one home of the settings'
// re-read. The period runs on the monotonic reading (tEspera), so that
// setting the system clock neither holds a read back nor brings it forward.
#pragma once
#include <cstdint>

#include "vigil/espera.h"

namespace norva {

class tRelecturaAjustes {
 public:
  // freqConf, in seconds; 0 or less reads the settings every cycle.
  void periodo(int32_t segundos) { periodo_ = segundos; }
  // The first read is due at once; then each one `periodo` seconds after
  // the last.
  bool debida() const { return !ultima_.empezada() || periodo_ <= 0 || ultima_.cumplida(uint64_t(periodo_)); }
  void leida() { ultima_.reinicia(); }
  // The next cycle reads them, whatever the period (new services want
  // their switches and thresholds).
  void adelanta() { ultima_ = tEspera(); }

  // The unit model could not be read at start for another cause than a
  // held database: it is read once a cycle until it answers.
  bool modeloPendiente() const { return modeloPendiente_; }
  void modeloPendiente(bool pendiente) { modeloPendiente_ = pendiente; }

 private:
  int32_t periodo_ = 0;
  tEspera ultima_;  // since the last read (none yet: not started)
  bool modeloPendiente_ = false;
};

}  // namespace norva
