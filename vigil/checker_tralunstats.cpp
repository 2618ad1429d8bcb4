/*
 * Computes failed-send percentages on the module bus: first for the unit from the newest
 * statistics period, then, while the unit is within limits, for each module in address order. The
 * thresholds set by procesaParametro are converted to unsigned, so a negative setting becomes a
 * threshold of at least 2^31. Rows are freed before each return.
 */
#include "vigil/checker_tralunstats.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "db/tModulo.h"
#include "db/tTralunStats.h"
#include "sys/log.h"
#include "sys/setting_number.h"
#include "vigil/lectura_filas.h"

namespace norva {

using norvadb::tModulo;
using norvadb::tTralunStats;

namespace {

// The product fallos x 100 is taken modulo 2^32 before the division, which matters once fallos
// exceeds 42949672. For example, 3 failures out of 40 sends give 300 / 40 = 7.
uint32_t porcentaje(uint32_t fallos, uint32_t envios) { return fallos * 100u / envios; }

std::string fallosEnvios(uint32_t f, uint32_t s) {
  return "(" + std::to_string(f) + "/" + std::to_string(s) + ")";
}

}  // namespace

int tcheckertralunstats::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_porcentajefallostralunwarn") == 0) {
    warnPercent = int32_t(sys::settingNumber("procesaParametro", nombre, v, INT32_MIN, INT32_MAX, 50));
    return 1;
  }
  if (std::strcmp(nombre, "vigil_porcentajefallostraluncrit") == 0) {
    critPercent = int32_t(sys::settingNumber("procesaParametro", nombre, v, INT32_MIN, INT32_MAX, 90));
    return 1;
  }
  return 0;
}

int tcheckertralunstats::doCheck() {
  const uint32_t aviso = uint32_t(warnPercent), critico = uint32_t(critPercent);
  // A failed read answers as no row: unknown, "NA".
  bool leido = false;
  auto* stats = tTralunStats::periodosMasNuevos(dbModulos_, 2, leido);
  if (stats->empty()) {
    logCheck(LOG_ERR, "Can not find tralun stats data");
    tTralunStats::liberaVector(stats);
    valor = "NA";
    return CHECK_UNKNOWN;
  }
  const uint32_t s = uint32_t(cuentaCelda(stats->front()->periodoIntentosEnvio, "tralunStats.periodoIntentosEnvio", 0, UINT32_MAX));
  const uint32_t f = uint32_t(cuentaCelda(stats->front()->periodoIntentosFallidos, "tralunStats.periodoIntentosFallidos", 0, UINT32_MAX));
  tTralunStats::liberaVector(stats);
  // With no sends the share has no value, and valor keeps whatever the last check wrote.
  if (s == 0) {
    logCheck(LOG_NOTICE, "unknown: (failures/sends) " + fallosEnvios(f, s));
    return CHECK_UNKNOWN;
  }
  const uint32_t p = porcentaje(f, s);
  const std::string unidad = std::to_string(int(p));
  // The comparison is strictly greater: with the default of 90, a share of exactly 90 is not
  // critical. Critical is tested first, so it wins over warning.
  if (p > critico) {
    valor = unidad;
    logCheck(LOG_NOTICE, "Critical: (failures/sends) " + fallosEnvios(f, s) + " " + std::to_string(p) + "%");
    return CHECK_CRITICAL;
  }
  if (p > aviso) {
    valor = unidad;
    logCheck(LOG_NOTICE, "Warning: (failures/sends) " + fallosEnvios(f, s) + " " + std::to_string(p) + "%");
    return CHECK_WARNING;
  }

  // A module table that cannot be read gives no result: valor stays.
  auto* modulos = tModulo::selecciona(dbModulos_, leido, " ORDER BY %q", "idTralun");
  if (!leido) {
    tModulo::liberaVector(modulos);
    return sinLectura("modulo");
  }
  // valor stays the unit share only when no module has sends; each judged module overwrites it, so
  // when all are within limits it ends as the last judged module's text.
  valor = unidad;
  int resultado = CHECK_OK;
  for (const tModulo* m : *modulos) {
    const int dir = int(numeroCelda(m->idTralun, "modulo.idTralun"));
    const uint32_t ms = uint32_t(cuentaCelda(m->intentosEnvioRealizadosTralunUltimoPeriodo, "modulo.intentosEnvioRealizadosTralunUltimoPeriodo", 0, UINT32_MAX));
    const uint32_t mf = uint32_t(cuentaCelda(m->intentosEnvioFallidosTralunUltimoPeriodo, "modulo.intentosEnvioFallidosTralunUltimoPeriodo", 0, UINT32_MAX));
    if (ms == 0) {
      logCheck(LOG_NOTICE, "modulo " + std::to_string(dir) + ": unknown: (fallos/envios) " + fallosEnvios(mf, ms));
      continue;
    }
    const uint32_t q = porcentaje(mf, ms);
    char texto[64];
    std::snprintf(texto, sizeof texto, "Modulo %d: %d%% tralun errors", dir, int(q));
    valor = texto;
    const std::string detalle = " (failures/sends) " + fallosEnvios(mf, ms) + " " + std::to_string(q) + "%";
    if (q > critico) {
      logCheck(LOG_NOTICE, "module " + std::to_string(dir) + ":Critical:" + detalle);
      resultado = CHECK_CRITICAL;
      // The first module over a threshold stops the loop, so a later module with a worse share is
      // not reported.
      break;
    }
    if (q > aviso) {
      logCheck(LOG_NOTICE, "module " + std::to_string(dir) + ":Warning:" + detalle);
      resultado = CHECK_WARNING;
      break;
    }
  }
  tModulo::liberaVector(modulos);
  return resultado;
}

}  // namespace norva
