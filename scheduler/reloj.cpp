/*
 * Sets the board's clock from the reference module named by the idtralun_reloj setting: the
 * module's row gives an offset, which is added to the current time, and /bin/date applies the
 * result. referencia_ holds the module last applied, so later calls with the same id read nothing
 * more and run nothing.
 */
#include "scheduler/reloj.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "db/tConfiguracion.h"
#include "db/tModulo.h"
#include "scheduler/paciencia.h"
#include "scheduler/reglas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/process.h"

namespace norva {

std::string argumentoDate(time_t t) {
  struct tm d {};
  localtime_r(&t, &d);
  char texto[64];
  // The fields are zero-padded: month 3, day 9, hour 7 and minute 5 give 03090705, followed by the
  // four-digit year; the seconds are dropped.
  std::snprintf(texto, sizeof texto, "%02d%02d%02d%02d%04d", d.tm_mon + 1, d.tm_mday, d.tm_hour, d.tm_min,
                d.tm_year + 1900);
  return texto;
}

void tRelojUnidad::configuraHoraUnidadControl(const tBasesDatos& db) {
  tFilas<norvadb::tConfiguracion> claves =
      selecciona<norvadb::tConfiguracion>(db.configuracion, " WHERE nombre LIKE %Q ", "idtralun_reloj");
  if (!claves || claves->empty() || claves->front()->valor == nullptr || claves->front()->valor->texto == nullptr) {
    SYS_LOG(LOG_WARNING, "Unable to find configuration \"idtralun_reloj\"");
    // Reset so that the clock is set again once the key returns, even when it names the same id.
    referencia_ = 0;
    return;
  }
  const long id = leeNumero(claves->front()->valor);
  if (id == referencia_) return;

  const std::string idTexto = std::to_string(id);
  tFilas<norvadb::tModulo> modulos = selecciona<norvadb::tModulo>(db.modulos, " WHERE idTralun LIKE %Q ", idTexto.c_str());
  if (!modulos || modulos->empty()) {
    SYS_LOG(LOG_WARNING, "Unable to find clock reference module, idTralunReloj: " << id);
    // referencia_ is left as it is, so the lookup is tried again on the next call.
    return;
  }
  const norvadb::tModulo& m = *modulos->front();
  const long hora = leeNumero(m.horaModulo), lectura = leeNumero(m.horaLecturaHoraModulo);
  // Without the time of the reading the offset would be the module's whole clock.
  if (hora == 0 || lectura == 0) {
    SYS_LOG(LOG_NOTICE, "Clock reference module hour = 0, idTralunReloj: " << id);
    return;
  }
  // Offset from the module: horaModulo 5000 read at 4940 puts the clock 60 s ahead of now.
  const time_t objetivo = time_t(sys::now() + (hora - lectura));
  struct tm d {};
  localtime_r(&objetivo, &d);
  const std::string argumento = argumentoDate(objetivo);
  SYS_LOG(LOG_NOTICE, "Change hour to: " << d.tm_mon + 1 << "-" << d.tm_mday << "-" << d.tm_year + 1900 << " "
                                         << d.tm_hour << ":" << d.tm_min);
  if (sys::run(sys::Command{"/bin/date", {"/bin/date", "-u", argumento}}).success()) {
    referencia_ = id;
    return;
  }
  SYS_LOG(LOG_ERR, "Error running /bin/date -u " << argumento);
}

}  // namespace norva
