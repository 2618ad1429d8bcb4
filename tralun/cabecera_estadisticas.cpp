// Bus statistics: once per period a row of tralunStats from the library's
// running totals, the purge of old rows, the per-module counters, the
// optional statistics file, and the two counters the supervise loop acts on.
#include <cstdio>
#include <iostream>

#include "db/errores.h"
#include "db/tTralunStats.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/cabecera.h"

namespace norva_modules {

namespace {

norvadb::tSqlite2int* entero(long v) { return new norvadb::tSqlite2int(v); }

}  // namespace

bool tCabecera::grabaEstadisticasEnviosTralun() {
  // The period on the monotonic clock (a clock set back would stop the
  // statistics, and the bad-period rule with them, for the length of the
  // step); the row's time and the retention on the system clock, which
  // the readers of tralunStats compare with.
  if (!periodoCumplido(ultimaEstadistica_, periodoEstadisticas_)) return true;
  ultimaEstadistica_.marca();
  const time_t ahora = sys::now();

  tTotalesBus actuales;
  actuales.envios = uint32_t(getNumIntentosEnvioRealizados_tralun());
  actuales.fallidos = uint32_t(getNumIntentosEnvioFallidos_tralun());
  actuales.autodir = uint32_t(getNumMensajesAutoDireccionRecibidos_tralun());
  const tPeriodoBus p = calculaPeriodo(actuales, totalesPrevios_);
  totalesPrevios_ = actuales;

  periodosAutodir_ = p.periodo.autodir > 0 ? periodosAutodir_ + 1 : 0;
  if (p.malo) {
    ++periodosMalos_;
    SYS_LOG(LOG_WARNING, "Warning: Tralun errors. Cycle number " << periodosMalos_);
  }

  norvadb::tTralunStats fila;
  fila.time = entero(long(ahora));
  fila.totalIntentosEnvio = entero(long(p.totales.envios));
  fila.totalIntentosFallidos = entero(long(p.totales.fallidos));
  fila.periodoIntentosEnvio = entero(long(p.periodo.envios));
  fila.periodoIntentosFallidos = entero(long(p.periodo.fallidos));
  fila.totalMensAutodirRecibidos = entero(long(p.totales.autodir));
  fila.periodoMensAutodirRecibidos = entero(long(p.periodo.autodir));
  if (!fila.insert(moduloDb_)) SYS_LOG(LOG_WARNING, "Warning, impossible to save tralun stats in DB");

  // Rows older than the retention go, in one attempt.
  const std::string limite = std::to_string(long(ahora) - long(retencionEstadisticas_));
  char* sql = sqlite_mprintf("DELETE FROM tralunStats WHERE time < %Q", limite.c_str());
  char* error = nullptr;
  if (sqlite_exec(moduloDb_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::cerr << "Error eliminando registro de tabla tralunStats" << std::endl;
    norvadb::perrorSqlite(error != nullptr ? error : "");
    if (error != nullptr) sqlite_freemem(error);
  }
  sqlite_freemem(sql);

  std::vector<tModuloCabecera*> actualizados;
  for (int d = numModulos_; d >= 1; --d) {
    tModuloCabecera* m = getModulo(d);
    if (m == nullptr) continue;
    m->actualizaEstadisticasEnvio(unsigned(getNumIntentosEnvioRealizadosModulo_tralun(unsigned(d))),
                                  unsigned(getNumIntentosEnvioFallidosModulo_tralun(unsigned(d))));
    actualizados.push_back(m);
  }
  // Every module's counters in one commit rather than one per module; what
  // does not go through stays unsaved for the module's own next save.
  tModuloCabecera::guardaModulos(moduloDb_, actualizados);

  if (ficheroEstadisticas_.empty()) return true;
  return anyadeAFicheroEstadisticas(ficheroEstadisticas_, lineaFicheroEstadisticas(ahora, p));
}

}  // namespace norva_modules
