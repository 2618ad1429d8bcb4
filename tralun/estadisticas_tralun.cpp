#include "tralun/estadisticas_tralun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "sys/integer.h"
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

bool periodoCumplido(const tInstante& ultimo, int periodo) {
  return periodo <= 0 || ultimo.pasaronAlMenos(uint64_t(periodo));
}

std::string lineaFicheroEstadisticas(time_t ahora, const tPeriodoBus& p) {
  std::ostringstream os;
  os << long(ahora) << '\t' << p.totales.envios << '\t' << p.totales.fallidos << '\t' << p.periodo.envios << '\t'
     << p.periodo.fallidos << '\n';
  return os.str();
}

std::string rutaBloqueo(const std::string& fichero) { return fichero + ".lck"; }

namespace {

// Writes all of `texto`; false on any failure.
bool escribeTodo(int fd, const std::string& texto) {
  size_t hecho = 0;
  while (hecho < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += size_t(n);
  }
  return true;
}

// An empty lock older than this was left by a writer that died between
// creating it and recording its process id (or by an older version).
constexpr time_t kBloqueoVacioAbandonado = 60;

// True when the lock at `rutaLck` belongs to nobody alive. Opened without
// waiting: a FIFO planted there would block the daemon with no writer.
bool bloqueoAbandonado(const std::string& rutaLck) {
  const int fd = ::open(rutaLck.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char buf[32];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  struct stat st {};
  const bool conStat = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (n < 0 || !conStat || !S_ISREG(st.st_mode)) return false;
  // The file's time is the kernel's: compare it with the real clock.
  if (n == 0) return ::time(nullptr) - st.st_mtime > kBloqueoVacioAbandonado;
  const auto pid = sys::parseIntegerAs<pid_t>(std::string_view(buf, size_t(n)), sys::IntegerText::Whole);
  if (!pid || *pid <= 0) return false;
  return ::kill(*pid, 0) != 0 && errno == ESRCH;
}

tBloqueo creaBloqueo(const std::string& rutaLck, int& fd) {
  fd = ::open(rutaLck.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return errno == EEXIST ? tBloqueo::ocupado : tBloqueo::error;
  // The owner's process id, so that a lock left by a killed daemon can be
  // told from a lock in use.
  escribeTodo(fd, std::to_string(::getpid()) + "\n");
  return tBloqueo::tomado;
}

}  // namespace

tBloqueo tomaBloqueo(const std::string& rutaLck, int& fd) {
  tBloqueo r = creaBloqueo(rutaLck, fd);
  if (r == tBloqueo::ocupado && bloqueoAbandonado(rutaLck)) {
    logEst(LOG_WARNING, "Taking over the abandoned lock " + rutaLck);
    ::unlink(rutaLck.c_str());
    r = creaBloqueo(rutaLck, fd);
  }
  return r;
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
  // The operator's own path: a link there is followed. Opened without
  // waiting: a FIFO with no reader there fails instead of blocking the daemon.
  const int fd = ::open(fichero.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    logEst(LOG_ERR, "Error opening " + fichero);
    sueltaBloqueo(lck, fdLck);
    return false;
  }
  const bool escrito = escribeTodo(fd, linea);
  const bool cerrado = ::close(fd) == 0;
  sueltaBloqueo(lck, fdLck);
  if (!escrito || !cerrado) {
    logEst(LOG_ERR, "Error writing " + fichero);
    return false;
  }
  return true;
}

}  // namespace norva_modules
