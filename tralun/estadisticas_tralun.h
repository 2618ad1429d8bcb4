// Bus statistics of the daemon: the period values taken from the bus
// library's running totals, the bad-period rule, and the optional statistics
// file guarded by its ".lck" lock file.
//
// The headend core calls these once per statistics period; they hold no state
// of their own.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "tralun/instante.h"

namespace norva_modules {

// A period with a higher failure percentage than this is a bad period.
constexpr uint32_t kPorcentajeFallosMaximo = 25;

// Running totals of the bus library: send attempts, failed attempts and
// address-assignment messages received.
struct tTotalesBus {
  uint32_t envios = 0;
  uint32_t fallidos = 0;
  uint32_t autodir = 0;
};

struct tPeriodoBus {
  tTotalesBus totales;   // the totals at the end of the period
  tTotalesBus periodo;   // totals minus the previous totals (modulo 2^32)
  uint32_t porcentajeFallos = 0;  // failed * 100 / sent, 0 without sends
  bool malo = false;              // porcentajeFallos > kPorcentajeFallosMaximo
};

tPeriodoBus calculaPeriodo(const tTotalesBus& actuales, const tTotalesBus& previos);

// True when a new period is due: at least `periodo` seconds since `ultimo`
// on the monotonic clock, or `ultimo` never marked (a period of 0 or less is
// always due).
bool periodoCumplido(const tInstante& ultimo, int periodo);

// One line of the statistics file: time, total sent, total failed, period
// sent, period failed, separated by tabs, ended by a newline.
std::string lineaFicheroEstadisticas(time_t ahora, const tPeriodoBus& p);

// Lock file of a statistics file: the path with ".lck" appended.
std::string rutaBloqueo(const std::string& fichero);

enum class tBloqueo { tomado, ocupado, error };
// Creates the lock file exclusively, mode 0644 (before umask), never through
// a symbolic link, and writes the process id into it. A lock whose recorded
// process is gone (or an empty lock older than a minute) was left by a killed
// writer: it is taken over. On tomado, `fd` is its descriptor.
tBloqueo tomaBloqueo(const std::string& rutaLck, int& fd);
// Closes and removes the lock file.
void sueltaBloqueo(const std::string& rutaLck, int fd);

// Appends `linea` to the statistics file while holding its lock. False, with
// a log line of "grabaEstadisticasEnviosTralun", when the lock is held by
// somebody else, cannot be created, or the file does not open or take the
// line. The file is never opened through a symbolic link. The lock is never
// waited for.
bool anyadeAFicheroEstadisticas(const std::string& fichero, const std::string& linea);

}  // namespace norva_modules
