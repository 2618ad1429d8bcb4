#include "sigwatch/potencia.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ordenes_potencia.h"
#include "db/seleccion_variables.h"
#include "db/tOrdenCambiarPotSalida.h"
#include "db/tParamStatus.h"
#include "sys/clock.h"
#include "sys/integer.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

namespace {

constexpr time_t kEspera = 15;
constexpr int kMaxPasos = 10;
constexpr int kAtenuacionMax = 46;
constexpr const char* kEstado = "atenuation_status";
// Per module: "<order row id> <changes queued> <last difference> <order
// target>" of the order being carried out, "" when none, so a restart goes
// on counting that same order.
constexpr const char* kPasos = "atenuation_pasos_";
// The count row of an order still going on is written again at least this
// often: old status rows are purged (after as little as 600 s), and an
// order may wait much longer than that for its next step.
constexpr time_t kRefrescoPasos = 300;

std::string nombrePasos(int dir) { return kPasos + std::to_string(dir); }

const char* texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->texto : nullptr; }
std::string textoDe(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }

// What the count row holds for the state.
std::string textoPasos(const tEstadoPotencia& e) {
  if (!e.activo || e.pasos == 0) return "";
  return e.idOrden + " " + std::to_string(e.pasos) + " " + std::to_string(e.ultimaDiferencia) + " " + e.valorOrden;
}

// Writes the count row (time now); false when it was not written. A row
// is inserted only when the select read the table, so no second row of the
// name is made beside one that could not be read.
bool escribePasos(sqlite* db, const std::string& nombre, const std::string& valor) {
  bool leido = false;
  auto* filas = norvadb::tParamStatus::selecciona(db, leido, " WHERE nombre LIKE %Q ", nombre.c_str());
  const bool hay = !filas->empty();
  norvadb::tParamStatus::liberaVector(filas);
  if (!leido) return false;
  norvadb::tParamStatus fila;
  fila.time = new norvadb::tSqlite2int(long(sys::now()));
  fila.nombre = new norvadb::tSqlite2parent(nombre.c_str());
  fila.valor = new norvadb::tSqlite2parent(valor.c_str());
  const bool escrito = hay ? fila.update(db, "nombre", nombre.c_str()) : fila.insert(db);
  if (!escrito) SYS_LOG(LOG_ERR, "Error recording " << nombre << " in db");
  return escrito;
}

// Brings the count row in line with the state when it is to be written
// again, and refreshes it while an order with changes goes on. False when
// a write failed (it is tried again at a later reading).
bool sincronizaPasos(tSigwatch& sw, int dir, tEstadoPotencia& e) {
  const time_t ahora = sys::now();
  const bool refresco = e.activo && e.pasos > 0 && (ahora - e.pasosEscritos >= kRefrescoPasos || ahora < e.pasosEscritos);
  if (!e.pasosPorEscribir && !refresco) return true;
  e.pasosPorEscribir = !escribePasos(sw.statusDb, nombrePasos(dir), textoPasos(e));
  if (!e.pasosPorEscribir) e.pasosEscritos = ahora;
  return !e.pasosPorEscribir;
}

// Reads the count row for the first order this run takes: its count and
// last difference are taken up when the row names that same order (row id
// and target), as after a restart half way through it. A row of any other
// order is cleared. False when the row could not be read.
bool recuperaPasos(tSigwatch& sw, int dir, tEstadoPotencia& e, const std::string& id, const std::string& valorOrden) {
  bool leido = false;
  auto* filas = norvadb::tParamStatus::selecciona(sw.statusDb, leido, " WHERE nombre LIKE %Q ", nombrePasos(dir).c_str());
  std::string valor;
  bool distintas = false;
  for (size_t i = 0; i < filas->size(); ++i) {
    const std::string v = textoDe((*filas)[i]->valor);
    if (i == 0) valor = v;
    else if (v != valor) distintas = true;
  }
  norvadb::tParamStatus::liberaVector(filas);
  if (!leido) return false;
  e.pasos = 0;
  // "<order row id> <changes queued> <last difference> <order target>";
  // anything else is another order's.
  const size_t a = valor.find(' ');
  const size_t b = a == std::string::npos ? a : valor.find(' ', a + 1);
  const size_t c = b == std::string::npos ? b : valor.find(' ', b + 1);
  bool tomado = false;
  if (!distintas && c != std::string::npos && !id.empty() && valor.compare(0, a, id) == 0 && a == id.size() &&
      valor.compare(c + 1, std::string::npos, valorOrden) == 0) {
    const std::string_view v(valor);
    const auto pasos = sys::parseInteger(v.substr(a + 1, b - a - 1), sys::IntegerText::Whole);
    const auto diferencia = sys::parseInteger(v.substr(b + 1, c - b - 1), sys::IntegerText::Whole);
    if (pasos && diferencia && *pasos >= 0) {
      e.pasos = int(std::min<int64_t>(*pasos, kMaxPasos + 1));
      e.ultimaDiferencia = int(std::max<int64_t>(std::min<int64_t>(*diferencia, 1000000), -1000000));
      tomado = true;
    }
  }
  if (!tomado && !valor.empty()) e.pasosPorEscribir = true;
  return true;
}

// Targets and attenuations far outside any level or step, so that the
// differences and steps taken from them cannot overflow.
constexpr int64_t kObjetivoMaximo = 100000000;
constexpr int64_t kAtenuacionLeidaMaxima = 1000000;

// Takes a new order from the table, if there is one. An order whose target
// does not fit aims at the level read, so it ends at once. An order is known
// by its row id and its target: an id the table gives again to a later
// order (once the earlier one is gone) is another order.
void tomaOrden(tSigwatch& sw, tEstadoPotencia& e, int dir, int nivel) {
  const std::string direccion = std::to_string(dir);
  bool leido = false;
  auto* filas =
      norvadb::tOrdenCambiarPotSalida::selecciona(sw.tralunDb, leido, " WHERE idTralun LIKE %Q ", direccion.c_str());
  const norvadb::tOrdenCambiarPotSalida* nueva = nullptr;
  std::string idNueva, valorNueva;
  bool terminadaSigue = false;
  for (const norvadb::tOrdenCambiarPotSalida* f : *filas) {
    const std::string id = f->idOrdenCambiarPotSalida ? f->idOrdenCambiarPotSalida->getString() : "";
    const std::string valor = textoDe(f->valor);
    if (!e.idTerminada.empty() && id == e.idTerminada && valor == e.valorTerminada) {
      terminadaSigue = true;
    } else if ((id != e.idOrden || valor != e.valorOrden) && nueva == nullptr) {
      nueva = f;
      idNueva = id;
      valorNueva = valor;
    }
  }
  if (leido && !terminadaSigue) e.idTerminada.clear();
  // The first order of this run may go on from a count an earlier run left;
  // without that count read the order is taken at a later reading.
  if (nueva != nullptr && !e.pasosLeidos) {
    if (!recuperaPasos(sw, dir, e, idNueva, valorNueva)) {
      norvadb::tOrdenCambiarPotSalida::liberaVector(filas);
      return;
    }
    e.pasosLeidos = true;
  } else if (nueva != nullptr) {
    // A new order restarts the count (the last difference stays); the row
    // of the order replaced or ended before is cleared.
    e.pasos = 0;
    e.pasosPorEscribir = true;
  }
  if (nueva != nullptr) {
    e.objetivo = int(sys::settingNumber("checkAttenuation", "ordenCambiarPotSalida.valor of module " + direccion,
                                        texto(nueva->valor), -kObjetivoMaximo, kObjetivoMaximo, nivel));
    e.activo = true;
    e.idOrden = idNueva;
    e.valorOrden = valorNueva;
    // The order taken stays until it ends; the others of the module go.
    if (filas->size() > 1 && norvadb::borraOtrasOrdenesPotencia(sw.tralunDb, direccion, e.idOrden))
      e.idTerminada.clear();
  }
  norvadb::tOrdenCambiarPotSalida::liberaVector(filas);
}

// An ended order leaves the table only once its count row is cleared: while
// it stands there its row id cannot be given to another order.
void borraTerminada(tSigwatch& sw, tEstadoPotencia& e) {
  if (!e.idTerminada.empty() && !e.pasosPorEscribir && norvadb::borraOrdenPotencia(sw.tralunDb, e.idTerminada))
    e.idTerminada.clear();
}

void terminaOrden(tSigwatch& sw, tEstadoPotencia& e) {
  e.activo = false;
  e.pasos = 0;
  e.ultimoPaso = 0;
  e.ultimaDiferencia = 0;
  e.pasosPorEscribir = true;
  if (!e.idOrden.empty()) {
    e.idTerminada = e.idOrden;
    e.valorTerminada = e.valorOrden;
  }
  e.idOrden.clear();
  e.valorOrden.clear();
  grabaParamStatus(sw.statusDb, kEstado, "0", 1);
}

}  // namespace

void checkAttenuation(tSigwatch& sw, int dir, int nivel) {
  auto it = sw.potencia.find(dir);
  if (it == sw.potencia.end()) {
    it = sw.potencia.emplace(dir, tEstadoPotencia()).first;
    grabaParamStatus(sw.statusDb, kEstado, "0", 1);
  }
  tEstadoPotencia& e = it->second;
  // A count row write that failed is tried again first; while the status
  // database refuses writes, once per reading.
  const bool escribe = sincronizaPasos(sw, dir, e);
  tomaOrden(sw, e, dir, nivel);
  if (escribe) sincronizaPasos(sw, dir, e);
  borraTerminada(sw, e);
  if (!e.activo) return;
  grabaParamStatus(sw.statusDb, kEstado, "1", 1);
  const time_t ahora = sys::now();
  if (ahora - e.ultimoPaso < kEspera) return;

  const norvadb::tSqlite2int direccion(long{dir});
  const norvadb::tSqlite2parent alias("atte");
  auto* filas = norvadb::selectDirtralunAlias(sw.tralunDb, direccion, alias);
  if (filas->empty()) {
    norvadb::tVariableModulo::liberaVector(filas);
    return;
  }
  const std::optional<int64_t> leida =
      sys::settingNumberInRange("checkAttenuation", "atte of module " + std::to_string(dir),
                                texto(filas->front()->valor), -kAtenuacionLeidaMaxima, kAtenuacionLeidaMaxima);
  const std::string idTipo =
      filas->front()->idTipoVariableModulo ? filas->front()->idTipoVariableModulo->getString() : "";
  norvadb::tVariableModulo::liberaVector(filas);
  if (!leida) return;  // no step from an attenuation that does not fit
  const int a = int(*leida);

  const int d = nivel - e.objetivo;
  bool termina = false;
  int n = a;
  if (d > 0) {
    if (a == kAtenuacionMax || d < 50)
      termina = true;
    else if (e.ultimaDiferencia < 0 || d < 150)
      n = a + 1;
    else
      n = a + (3 * d) / 100;
  } else if (d == 0) {
    termina = true;
  } else {
    if (d >= -49 || a == 0)
      termina = true;
    else if (e.ultimaDiferencia <= 0)
      n = a + (3 * d) / 100;
    else
      n = a - 1;
  }
  if (termina || e.pasos > kMaxPasos) {
    terminaOrden(sw, e);
    if (escribe) sincronizaPasos(sw, dir, e);
    borraTerminada(sw, e);
    return;
  }
  if (n > kAtenuacionMax) n = kAtenuacionMax;
  if (n < 0) n = 0;

  bool colaLeida = false;
  if (norvadb::hayCambioPendiente(sw.tralunDb, dir, idTipo, colaLeida) || !colaLeida) {
    if (colaLeida)
      SYS_LOG(LOG_ERR, "Ya hay alguna orden de modificacion de atenuacion del modulo " << dir << ". fin POT");
    return;
  }
  // A step counts once it is queued: a queue that was locked costs no step.
  if (!norvadb::insertaCambioModulo(sw.tralunDb, idTipo, dir, std::to_string(n))) {
    SYS_LOG(LOG_ERR, "Error guardando orden de modificacion atenuacion para modulo " << dir);
    return;
  }
  e.ultimaDiferencia = d;
  ++e.pasos;
  e.ultimoPaso = ahora;
  e.pasosPorEscribir = true;
  if (escribe) sincronizaPasos(sw, dir, e);
}

void grabaParamStatus(sqlite* statusDb, const std::string& nombre, const std::string& valor, int actualiza) {
  norvadb::tParamStatus fila;
  fila.time = new norvadb::tSqlite2int(long(sys::now()));
  fila.nombre = new norvadb::tSqlite2parent(nombre.c_str());
  fila.valor = new norvadb::tSqlite2parent(valor.c_str());
  if (actualiza) {
    auto* filas = norvadb::tParamStatus::doSelect(statusDb, " WHERE nombre LIKE %Q ", nombre.c_str());
    const bool hay = !filas->empty();
    norvadb::tParamStatus::liberaVector(filas);
    if (hay) {
      if (!fila.update(statusDb, "nombre", nombre.c_str()))
        SYS_LOG(LOG_ERR, "Error recording " << nombre << " in db");
      return;
    }
  }
  if (!fila.insert(statusDb)) SYS_LOG(LOG_ERR, "Error recording " << nombre << " in db");
}

}  // namespace norva
