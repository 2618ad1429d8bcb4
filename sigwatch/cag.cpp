/*
 * Automatic gain control, one module reading per call: the level is compared with the analogue or
 * digital window in sw.ajustes and, after enough outside readings, one change of the module's
 * "atte" variable is queued in the tralun database. The module's state in sw.cag (times of the
 * last decision and the last inside reading, outside and decision counts, previous attenuation,
 * window of the last order) drives the hold-offs, the step size and the give-up.
 */
#include "sigwatch/cag.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "db/seleccion_variables.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

namespace {
// Waits in seconds, on the monotonic clock: a wall clock set back or forward
// (the scheduler sets it from a module) neither stops the control for the
// length of the step nor ends a wait sooner.
constexpr uint64_t kEspera = 15;
constexpr uint64_t kRendicion = 600;
constexpr int kMaxOrdenes = 10;
constexpr int kAtenuacionMax = 46;
// The attenuations read that the step arithmetic takes without overflow.
constexpr int64_t kAtenuacionLeidaMaxima = 1000000;

// Less than `segundos` from `desde` to `ahora`; never so for a time not yet
// taken (0).
bool menosDe(uint64_t desde, uint64_t ahora, uint64_t segundos) { return desde != 0 && ahora - desde < segundos; }
}  // namespace

double desviacionCAG(int nivel, int cagMin, int cagMax) {
  const int64_t a = std::llabs(int64_t(cagMin) - nivel);
  const int64_t b = std::llabs(int64_t(cagMax) - nivel);
  // Example: window 0 to 1000 and level 1500 give a 1500 and b 500, quotient 200 and deviation
  // 100; level 1250 gives 50. The integer division makes the result a whole percent.
  const int64_t cociente = ((a + b) * 100) / (int64_t(cagMax) - cagMin);
  return double(cociente) - 100.0;
}

void doCAGmodulo(tSigwatch& sw, int dir, int nivel, int tipoCanal, int factor) {
  const tAjustes& a = sw.ajustes;
  if (!a.cagActivo) {
    // Turning the control off drops every module's state, so it restarts with no counts.
    sw.cag.clear();
    return;
  }
  const int cagMin = tipoCanal == 0 ? a.cagMinAna : a.cagMinDig;
  const int cagMax = tipoCanal == 0 ? a.cagMaxAna : a.cagMaxDig;
  // Equal bounds make no window (and no width to divide by).
  if (cagMin >= cagMax) {
    SYS_LOG(LOG_ERR, "cagMin(" << cagMin << ") > cagMax(" << cagMax << "). rango mal definido");
    return;
  }
  tEstadoCAG& e = sw.cag[dir];
  const uint64_t ahora = sys::monotonicSeconds();
  if (menosDe(e.ultimaOrden, ahora, kEspera)) return;

  // A level on a bound is not inside: its deviation is 0, so it takes the almost-inside branch,
  // which keeps numOrdenCag.
  if (cagMin < nivel && nivel < cagMax) {
    SYS_LOG(LOG_INFO, "Nivel modulo " << dir << ": " << nivel << " dentro rango CAG");
    e.lecturasFuera = 0;
    e.ultimaDentro = ahora;
    e.numOrdenCag = 0;
    return;
  }
  const double d = desviacionCAG(nivel, cagMin, cagMax);
  if (d <= 50.0) {
    SYS_LOG(LOG_INFO, "Nivel modulo " << dir << ": " << nivel << " CASI dentro rango CAG. desviacion: " << d << "%");
    e.lecturasFuera = 0;
    e.ultimaDentro = ahora;
    return;
  }
  ++e.lecturasFuera;
  // With no inside reading yet (0), only the count of three applies.
  if (menosDe(e.ultimaDentro, ahora, kEspera) || e.lecturasFuera < 3) {
    SYS_LOG(LOG_INFO, "Nivel modulo " << dir << ": " << nivel
                                      << " fuera rango CAG. PERO NO HA PASADO SUFICIENTE FUERA DEL RANGO, puede ser un pico");
    return;
  }
  SYS_LOG(LOG_WARNING, "Nivel modulo " << dir << ": " << nivel << " fuera rango CAG");

  // After more than 10 decisions the module is left alone while the window is unchanged and the
  // last decision is under 600 s old; otherwise the count restarts.
  if (e.numOrdenCag > kMaxOrdenes) {
    if (e.cagMinUltimaOrden == cagMin && e.cagMaxUltimaOrden == cagMax && menosDe(e.ultimaOrden, ahora, kRendicion)) {
      SYS_LOG(LOG_CRIT, "IMPOSIBLE METER modulo " << dir << " en rango definido");
      return;
    }
    e.numOrdenCag = 0;
  }
  e.cagMinUltimaOrden = cagMin;
  e.cagMaxUltimaOrden = cagMax;

  const norvadb::tSqlite2int direccion(long{dir});
  const norvadb::tSqlite2parent alias("atte");
  bool leido = false;
  auto* filas = norvadb::selectDirtralunAlias(sw.tralunDb, direccion, alias, nullptr, 0, leido);
  // An empty result with leido false is a failed read, and it is left without a message.
  if (filas->empty()) {
    if (leido) SYS_LOG(LOG_ERR, "No se encuentra valor de atenuacion del modulo " << dir << " fin CAG");
    norvadb::tVariableModulo::liberaVector(filas);
    return;
  }
  const norvadb::tVariableModulo& fila = *filas->front();
  // An attenuation far outside any module's steps gives no order.
  const std::optional<int64_t> leida = sys::settingNumberInRange(
      "doCAGmodulo", "atte of module " + std::to_string(dir), fila.valor ? fila.valor->texto : nullptr,
      -kAtenuacionLeidaMaxima, kAtenuacionLeidaMaxima);
  // Copied before the rows are freed, since fila points into them.
  const std::string idTipo = fila.idTipoVariableModulo ? fila.idTipoVariableModulo->getString() : "";
  norvadb::tVariableModulo::liberaVector(filas);
  if (!leida) return;
  const int atenuacion = int(*leida);
  SYS_LOG(LOG_INFO, "modulo " << dir << ". atenuacion actual: " << atenuacion
                              << " atenuacioAnterior: " << e.atenuacionAnterior);

  int paso = 1;
  int nueva = atenuacion;
  if (nivel < cagMin) {
    // More than one half-width below: the step is half the distance to 46, so 10 gives a step of
    // 18 and a new value of 28 with factor +1.
    if (d > 100.0) {
      paso = std::abs((kAtenuacionMax - atenuacion) / 2);
      if (paso == 0) paso = 1;
    }
    nueva = atenuacion + factor * paso;
  } else {
    if (d > 100.0) {
      // Above the window the step is half the last change, so 20 after 28 gives 4; with no change
      // it is |20/2 - 1| = 9.
      paso = std::abs((atenuacion - e.atenuacionAnterior) / 2);
      if (paso == 0) paso = std::abs(atenuacion / 2 - 1);
      if (paso == 0) paso = 1;
    }
    nueva = atenuacion - factor * paso;
  }
  if (nueva > kAtenuacionMax) nueva = kAtenuacionMax;
  if (nueva < 0) nueva = 0;

  // A queue that cannot be read may hold a waiting change: nothing is decided.
  bool colaLeida = false;
  // Returning here counts no decision and starts no hold-off.
  if (norvadb::hayCambioPendiente(sw.tralunDb, dir, idTipo, colaLeida) || !colaLeida) {
    if (colaLeida)
      SYS_LOG(LOG_ERR, "Ya hay alguna orden de modificacion de atenuacion del modulo " << dir << ". fin CAG");
    return;
  }
  // A decision counts even when the clamp leaves the value unchanged, so a module held at 0 or 46
  // still reaches the give-up.
  ++e.numOrdenCag;
  e.ultimaOrden = ahora;
  e.atenuacionAnterior = atenuacion;
  if (nueva == atenuacion) {
    SYS_LOG(LOG_INFO, "modulo: " << dir << " numOrdenCag: " << e.numOrdenCag << "nuevaAtenuacion: " << nueva
                                 << " == atenuacion actual " << nueva);
    return;
  }
  if (!norvadb::insertaCambioModulo(sw.tralunDb, idTipo, dir, std::to_string(nueva)))
    SYS_LOG(LOG_ERR, "Error guardando orden de modificacion atenuacion para modulo " << dir);
  SYS_LOG(LOG_INFO, "modulo: " << dir << ". numOrdenCag: " << e.numOrdenCag << " nuevaAtenuacion: " << nueva);
}

}  // namespace norva
