#include "tralun/estadisticas_tralun.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "sys/log.h"

namespace norva_modules {

namespace {
const char* const kFuncion = "grabaEstadisticasEnviosTralun";

void logEst(int prioridad, const std::string& texto) {
  if (sys::logEnabled(prioridad)) sys::log(prioridad, kFuncion, texto);
}
}  // namespace

tPeriodoBus calculaPeriodo(const tTotalesBus& actuales, const tTotalesBus& previos) {
  tPeriodoBus p;
  p.totales = actuales;
  p.periodo.envios = actuales.envios - previos.envios;
  p.periodo.fallidos = actuales.fallidos - previos.fallidos;
  p.periodo.autodir = actuales.autodir - previos.autodir;
  // 64-bit product: a busy period cannot overflow the percentage.
  p.porcentajeFallos =
      p.periodo.envios == 0 ? 0 : uint32_t(uint64_t(p.periodo.fallidos) * 100u / p.periodo.envios);
  p.malo = p.porcentajeFallos > kPorcentajeFallosMaximo;
  return p;
}

bool periodoCumplido(time_t ahora, time_t ultimo, int periodo) { return !(ahora - ultimo < time_t(periodo)); }

std::string lineaFicheroEstadisticas(time_t ahora, const tPeriodoBus& p) {
  std::ostringstream os;
  os << long(ahora) << '\t' << p.totales.envios << '\t' << p.totales.fallidos << '\t' << p.periodo.envios << '\t'
     << p.periodo.fallidos << '\n';
  return os.str();
}

std::string rutaBloqueo(const std::string& fichero) { return fichero + ".lck"; }

tBloqueo tomaBloqueo(const std::string& rutaLck, int& fd) {
  fd = ::open(rutaLck.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) return tBloqueo::tomado;
  return errno == EEXIST ? tBloqueo::ocupado : tBloqueo::error;
}

void sueltaBloqueo(const std::string& rutaLck, int fd) {
  if (fd >= 0) ::close(fd);
  ::unlink(rutaLck.c_str());
}

bool anyadeAFicheroEstadisticas(const std::string& fichero, const std::string& linea) {
  const std::string lck = rutaBloqueo(fichero);
  int fdLck = -1;
  switch (tomaBloqueo(lck, fdLck)) {
    case tBloqueo::tomado:
      break;
    case tBloqueo::ocupado:
      logEst(LOG_WARNING, "The " + lck + " file is blocked");
      return false;
    case tBloqueo::error:
      logEst(LOG_WARNING, "Warning, impossible to block the " + lck + " file");
      return false;
  }
  FILE* f = std::fopen(fichero.c_str(), "a");
  if (f == nullptr) {
    logEst(LOG_ERR, "Error opening " + fichero);
    sueltaBloqueo(lck, fdLck);
    return false;
  }
  std::fwrite(linea.data(), 1, linea.size(), f);
  std::fclose(f);
  sueltaBloqueo(lck, fdLck);
  return true;
}

}  // namespace norva_modules
