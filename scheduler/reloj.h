// The board's clock from the reference module (configuracion key
// idtralun_reloj): once per reference module, the clock is set to the
// current time plus the module's offset (horaModulo - horaLecturaHoraModulo)
// through "/bin/date -u MMDDhhmmYYYY". A module whose clock or reading time
// is 0 has no reading yet and sets nothing; a failed command is tried again
// the next minute.
#pragma once
#include <string>

#include "scheduler/acciones.h"

namespace norva {

class tRelojUnidad {
 public:
  void configuraHoraUnidadControl(const tBasesDatos& db);
  long referencia() const { return referencia_; }

 private:
  long referencia_ = 0;  // the module whose clock was last applied
};

// The argument of "date -u" for the epoch time `t`, from its local
// breakdown: month, day, hour, minute (two digits each) and year.
std::string argumentoDate(time_t t);

}  // namespace norva
