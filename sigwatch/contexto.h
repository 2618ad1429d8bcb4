// The RF level controller's process-wide state: the three database handles,
// the settings read from the configuration, and the per-module control
// states of the gain control and of the output-power orders.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "db/sqlite2.h"
#include "sigwatch/detector_mensajes.h"

namespace norva {

// Settings of the configuration database (levels in hundredths of a dB).
struct tAjustes {
  int entrada = 1;  // 0 loop-through, 1 RF, 2 both
  int offsetRF = 0;
  int cagMinAna = 0, cagMaxAna = 0;
  int cagMinDig = 0, cagMaxDig = 0;
  bool cagActivo = false;
  int cagEntrada = 0;  // 1: the gain control works on the RF level
  detector::tParametrosSalida salida;
  // Monotonic seconds of the last siglevelctl_* and canalinfo_* reads, 0
  // before the first.
  uint64_t ultimaLecturaConfig = 0;
  uint64_t ultimaLecturaCanalInfo = 0;
};

// Gain-control state of one module. Its times are monotonic seconds (the
// waits keep their length when the wall clock is set), 0 for none.
struct tEstadoCAG {
  uint64_t ultimaOrden = 0;  // last order decision
  int atenuacionAnterior = 0;
  int numOrdenCag = 0;
  int cagMinUltimaOrden = 0, cagMaxUltimaOrden = 0;
  uint64_t ultimaDentro = 0;  // last reading inside or almost inside
  int lecturasFuera = 0;
};

// Output-power order state of one module.
struct tEstadoPotencia {
  bool activo = false;
  int objetivo = 0;
  int pasos = 0;
  uint64_t ultimoPaso = 0;  // monotonic seconds of the last change queued, 0: none
  int ultimaDiferencia = 0;
  std::string idOrden;       // row of the order being carried out
  std::string valorOrden;    // its target as the row holds it
  std::string idTerminada;   // row of an ended order still to be deleted
  std::string valorTerminada;
  std::string filaTerminada;  // what the count row keeps for it meanwhile
  // The change count row (paramStatus "atenuation_pasos_<address>"), read
  // once per run (or given up after readings at which it could not be
  // read): what it held, kept for the first order this run takes.
  bool pasosLeidos = false;
  int lecturasSinLeer = 0;
  // A read of it failed (when, on the monotonic clock, in seconds): with no
  // order waiting it is not tried again for a while.
  bool lecturaFallida = false;
  uint64_t lecturaFallidaEn = 0;
  bool filaPendiente = false;
  bool filaUnica = true;  // one row, or rows that agree
  std::string filaLeida;
  // It is to be written again (it does not hold what is kept here); when
  // it was last written; a write failed in the reading under way; readings
  // in a row at which a write failed, and whether the steps going on
  // without it were logged.
  bool pasosPorEscribir = false;
  time_t pasosEscritos = 0;
  bool falloEnLectura = false;
  int lecturasSinEscribir = 0;
  bool sinEscribirAvisado = false;
  // The order waits for it: its reads or writes of it have failed for a
  // cause that may pass (a lock, a write refused, an I/O error; not a table
  // that cannot be read) since `retenidaDesde` (monotonic seconds), none
  // read or written since; the last of those failures was a lock or not.
  bool retenida = false;
  uint64_t retenidaDesde = 0;
  bool retenidaPorBloqueo = false;
  // Writes of the count row, and deletes of an ended or replaced order's
  // row, that failed in a row for a cause other than a lock, and when the
  // last of them failed (monotonic seconds): they are then tried again
  // only after a while.
  int escriturasFallidas = 0;
  uint64_t escrituraFallidaEn = 0;
  int borradosFallidos = 0;
  uint64_t borradoFallidoEn = 0;
};

struct tSigwatch {
  sqlite* tralunDb = nullptr;
  sqlite* configDb = nullptr;
  sqlite* statusDb = nullptr;
  int signalStatsMaxTimeDb = 7200;
  int contadorVacuum = 100;
  tAjustes ajustes;
  std::map<int, tEstadoCAG> cag;
  std::map<int, tEstadoPotencia> potencia;
};

}  // namespace norva
