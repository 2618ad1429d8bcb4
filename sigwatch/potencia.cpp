#include "sigwatch/potencia.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/errores.h"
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

// Seconds between two changes of an order, on the monotonic clock: a wall
// clock set back or forward neither stops the order nor hurries it.
constexpr uint64_t kEspera = 15;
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

// A count row that cannot be read at all (the table missing or damaged, the
// file not a database) is read again at the next reading; at the second
// reading without it the order goes on from no changes.
constexpr int kLecturasSinLeer = 2;
// A step waits for its count to be written; once the row could not be
// written at this many readings in a row, the table missing or damaged,
// the steps go on without it.
constexpr int kLecturasSinEscribir = 3;
// Any other failure of a read or a write of the count may pass at a later
// attempt: another program's lock, a write refused (a trigger, a full
// disk), an I/O error, a file that cannot be opened or written just now.
// It is waited for (the order's steps wait, the readings go on), for this
// long at most on the monotonic clock, in seconds, from the first failure
// of the wait; past that the order goes on as for a count row that cannot
// be read or written.
constexpr uint64_t kEsperaRetenida = 600;
// With no order waiting, a count row that could not be read is tried again
// no more often than this (monotonic seconds): each try costs the select's
// attempts and their pauses. An order that appears has it tried at once.
// The same period holds for a write of the count row with no order in
// progress, and for a delete of an ended or replaced order's row, once it
// has failed at this many tries in a row for a cause other than a lock (a
// trigger, a missing table: it may fail for good, each try costing the
// attempts' pauses and error lines); a lock is tried at every reading.
constexpr uint64_t kReintentoSinOrden = 60;
constexpr int kFallosAntesDeEspaciar = 2;

bool reintentoPronto(int fallidos, uint64_t fallidoEn) {
  return fallidos >= kFallosAntesDeEspaciar && sys::monotonicSeconds() - fallidoEn < kReintentoSinOrden;
}
// Counts a failed try (a lock counts none) or a good one.
void anotaIntento(bool hecho, int& fallidos, uint64_t& fallidoEn) {
  if (hecho || norvadb::falloPorBloqueo()) {
    fallidos = 0;
    return;
  }
  ++fallidos;
  fallidoEn = sys::monotonicSeconds();
}

std::string filaPasos(const std::string& id, int pasos, int diferencia, const std::string& valorOrden) {
  return id + " " + std::to_string(pasos) + " " + std::to_string(diferencia) + " " + valorOrden;
}

// What the count row holds for the state: the order in progress from the
// reading that took it (so that a restart tells it from a newer order of
// the module); else an ended order's count while that order still stands in
// the table; else "".
std::string textoPasos(const tEstadoPotencia& e) {
  if (e.activo) return filaPasos(e.idOrden, e.pasos, e.ultimaDiferencia, e.valorOrden);
  return e.filaTerminada;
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

// What keeps the count from the order, for the log.
const char* causaRetenida(const tEstadoPotencia& e) {
  return e.retenidaPorBloqueo ? "the status database held" : "the status database refusing it";
}

// True when the last failure of a read or write of the count is one to wait
// for (kEsperaRetenida): anything but a table or file that cannot be read.
bool falloEsperable() { return !norvadb::falloPorTablaIlegible(); }

// A failure to wait for starts (or goes on with) the order's wait for its
// count; the wait runs kEsperaRetenida at most from its first failure, and
// its start is logged. `que` is "read" or "written".
void anotaRetenida(tEstadoPotencia& e, int dir, uint64_t desde, const char* que) {
  e.retenidaPorBloqueo = norvadb::falloPorBloqueo();
  if (e.retenida) return;
  e.retenida = true;
  e.retenidaDesde = desde;
  SYS_LOG(LOG_ERR, "change count of module " << dir << " not " << que << ", " << causaRetenida(e)
                                             << ": the order waits for it, " << kEsperaRetenida << " s at most");
}
bool retenidaDeMas(const tEstadoPotencia& e) {
  return e.retenida && sys::monotonicSeconds() - e.retenidaDesde >= kEsperaRetenida;
}

// One write of the count row. After a failed write the row is not tried
// again in the same reading (a held database costs one round of attempts
// per reading). A failure to wait for starts the order's wait (none while
// no order is in progress); one of a table that cannot be read counts the
// reading toward the limit after which the steps no longer wait for it.
bool escribeCuenta(tSigwatch& sw, int dir, tEstadoPotencia& e, const std::string& valor) {
  if (e.falloEnLectura) return false;
  const uint64_t inicio = sys::monotonicSeconds();
  const bool escrito = escribePasos(sw.statusDb, nombrePasos(dir), valor);
  anotaIntento(escrito, e.escriturasFallidas, e.escrituraFallidaEn);
  if (!escrito) {
    e.falloEnLectura = true;
    if (!falloEsperable())
      ++e.lecturasSinEscribir;
    else if (e.activo)
      anotaRetenida(e, dir, inicio, "written");
    else
      e.retenida = false;  // no order waits for it: the next one starts its own wait
    return false;
  }
  e.pasosEscritos = sys::now();
  e.lecturasSinEscribir = 0;
  e.sinEscribirAvisado = false;
  e.retenida = false;
  return true;
}

// Brings the count row in line with the state when it is to be written
// again, and refreshes it while it names an order.
void sincronizaPasos(tSigwatch& sw, int dir, tEstadoPotencia& e) {
  const time_t ahora = sys::now();
  const std::string valor = textoPasos(e);
  const bool refresco = !valor.empty() && (ahora - e.pasosEscritos >= kRefrescoPasos || ahora < e.pasosEscritos);
  if (!e.pasosPorEscribir && !refresco) return;
  if (!e.activo && reintentoPronto(e.escriturasFallidas, e.escrituraFallidaEn)) return;
  if (escribeCuenta(sw, dir, e, valor)) e.pasosPorEscribir = false;
}

// Reads the count row an earlier run left, once per run. False while it
// could not be read and the order `hayOrden` says waits may still wait for
// it: for a failure to wait for (a lock, an I/O error), up to
// kEsperaRetenida from the first failure; for a table or file that cannot
// be read, kLecturasSinLeer readings. Then it is taken as empty (logged
// once). With no order waiting a failed read is tried again after
// kReintentoSinOrden.
bool leePasos(tSigwatch& sw, int dir, tEstadoPotencia& e, bool hayOrden) {
  const uint64_t inicio = sys::monotonicSeconds();
  if (!hayOrden && e.lecturaFallida && inicio - e.lecturaFallidaEn < kReintentoSinOrden) return false;
  bool leido = false;
  auto* filas = norvadb::tParamStatus::selecciona(sw.statusDb, leido, " WHERE nombre LIKE %Q ", nombrePasos(dir).c_str());
  const bool esperable = !leido && falloEsperable();
  std::string valor;
  bool distintas = false;
  for (size_t i = 0; i < filas->size(); ++i) {
    const std::string v = textoDe((*filas)[i]->valor);
    if (i == 0) valor = v;
    else if (v != valor) distintas = true;
  }
  norvadb::tParamStatus::liberaVector(filas);
  if (leido) {
    e.pasosLeidos = true;
    e.filaPendiente = true;
    e.filaLeida = valor;
    e.filaUnica = !distintas;
    e.lecturaFallida = false;
    e.retenida = false;
    return true;
  }
  e.lecturaFallida = true;
  e.lecturaFallidaEn = sys::monotonicSeconds();
  if (!hayOrden) {
    // No order waits for it: an order that appears starts its own wait.
    e.retenida = false;
    e.lecturasSinLeer = 0;
    return false;
  }
  ++e.lecturasSinLeer;
  if (esperable) {
    anotaRetenida(e, dir, inicio, "read");
    if (!retenidaDeMas(e)) return false;
    SYS_LOG(LOG_ERR, "change count of module " << dir << " not read in " << kEsperaRetenida << " s, "
                                               << causaRetenida(e) << ": taken as 0");
  } else {
    if (e.lecturasSinLeer < kLecturasSinLeer) return false;
    SYS_LOG(LOG_ERR, "change count of module " << dir << " not read: taken as 0");
  }
  e.pasosLeidos = true;
  return true;
}

// Takes up the count read for the order `id` with target `valorOrden` when
// the row names that same order: "<order row id> <changes queued> <last
// difference> <order target>"; anything else is another order's.
bool tomaPasos(tEstadoPotencia& e, const std::string& id, const std::string& valorOrden) {
  const std::string& valor = e.filaLeida;
  const size_t a = valor.find(' ');
  const size_t b = a == std::string::npos ? a : valor.find(' ', a + 1);
  const size_t c = b == std::string::npos ? b : valor.find(' ', b + 1);
  if (!e.filaUnica || c == std::string::npos || id.empty() || valor.compare(0, a, id) != 0 || a != id.size() ||
      valor.compare(c + 1, std::string::npos, valorOrden) != 0)
    return false;
  const std::string_view v(valor);
  const auto pasos = sys::parseInteger(v.substr(a + 1, b - a - 1), sys::IntegerText::Whole);
  const auto diferencia = sys::parseInteger(v.substr(b + 1, c - b - 1), sys::IntegerText::Whole);
  if (!pasos || !diferencia || *pasos < 0) return false;
  e.pasos = int(std::min<int64_t>(*pasos, kMaxPasos + 1));
  e.ultimaDiferencia = int(std::max<int64_t>(std::min<int64_t>(*diferencia, 1000000), -1000000));
  return true;
}

// Targets and attenuations far outside any level or step, so that the
// differences and steps taken from them cannot overflow.
constexpr int64_t kObjetivoMaximo = 100000000;
constexpr int64_t kAtenuacionLeidaMaxima = 1000000;

// The row id and target of the order a count row names; false for a row
// that names none.
bool ordenNombrada(const std::string& valor, std::string& id, std::string& valorOrden) {
  const size_t a = valor.find(' ');
  const size_t b = a == std::string::npos ? a : valor.find(' ', a + 1);
  const size_t c = b == std::string::npos ? b : valor.find(' ', b + 1);
  if (c == std::string::npos || a == 0) return false;
  id = valor.substr(0, a);
  valorOrden = valor.substr(c + 1);
  return true;
}

std::optional<int64_t> numeroDeFila(const std::string& id) { return sys::parseInteger(id, sys::IntegerText::Whole); }

// Takes a new order from the table, if there is one. An order whose target
// does not fit aims at the level read, so it ends at once. An order is known
// by its row id and its target: an id the table gives again to a later
// order (once the earlier one is gone) is another order. A row queued after
// an order that still stands has a higher row id than it: a row with a
// lower one was queued before it (one replaced whose delete failed) and is
// no new order, however the table lists it.
void tomaOrden(tSigwatch& sw, tEstadoPotencia& e, int dir, int nivel) {
  const std::string direccion = std::to_string(dir);
  bool leido = false;
  auto* filas =
      norvadb::tOrdenCambiarPotSalida::selecciona(sw.tralunDb, leido, " WHERE idTralun LIKE %Q ", direccion.c_str());
  // The count row an earlier run left is read once the table has shown
  // what orders there are: the first order of this run may go on from it,
  // and a row that names no order standing is cleared.
  if (leido && !e.pasosLeidos && !leePasos(sw, dir, e, !filas->empty())) {
    norvadb::tOrdenCambiarPotSalida::liberaVector(filas);
    return;
  }
  // The order carried out: the one kept in memory or, at the first reading
  // of a run, the one the count row names.
  std::string idActual = e.idOrden, valorActual = e.valorOrden;
  if (e.filaPendiente && e.filaUnica && !ordenNombrada(e.filaLeida, idActual, valorActual)) idActual.clear();
  const auto esActual = [&](const std::string& id, const std::string& valor) {
    return !idActual.empty() && id == idActual && valor == valorActual;
  };
  const auto esTerminada = [&](const std::string& id, const std::string& valor) {
    return !e.idTerminada.empty() && id == e.idTerminada && valor == e.valorTerminada;
  };
  const auto idDe = [](const norvadb::tOrdenCambiarPotSalida* f) {
    return f->idOrdenCambiarPotSalida ? f->idOrdenCambiarPotSalida->getString() : std::string();
  };
  std::optional<int64_t> desde;  // the highest row id of an order taken that stands
  const norvadb::tOrdenCambiarPotSalida* actual = nullptr;
  bool terminadaSigue = false;
  for (const norvadb::tOrdenCambiarPotSalida* f : *filas) {
    const std::string id = idDe(f), valor = textoDe(f->valor);
    const bool terminada = esTerminada(id, valor);
    if (terminada) terminadaSigue = true;
    if (esActual(id, valor)) actual = f;
    const auto numero = numeroDeFila(id);
    if ((terminada || esActual(id, valor)) && numero && (!desde || *numero > *desde)) desde = numero;
  }
  const norvadb::tOrdenCambiarPotSalida* nueva = nullptr;
  std::string idNueva, valorNueva;
  bool anteriores = false;
  for (const norvadb::tOrdenCambiarPotSalida* f : *filas) {
    const std::string id = idDe(f), valor = textoDe(f->valor);
    if (esTerminada(id, valor) || esActual(id, valor)) continue;
    const auto numero = numeroDeFila(id);
    if (desde && numero && *numero < *desde) {
      anteriores = true;
      continue;
    }
    if (nueva == nullptr) {
      nueva = f;
      idNueva = id;
      valorNueva = valor;
    }
  }
  // At the first reading of a run with no newer order, the order the count
  // row names is taken up again.
  if (nueva == nullptr && actual != nullptr && e.filaPendiente) {
    nueva = actual;
    idNueva = idActual;
    valorNueva = valorActual;
  }
  if (leido && !terminadaSigue && !e.idTerminada.empty()) {
    // Gone by another hand: its count is of no order now.
    e.idTerminada.clear();
    e.filaTerminada.clear();
    e.pasosPorEscribir = true;
  }
  bool tomada = false;
  if (e.filaPendiente) {
    e.filaPendiente = false;
    tomada = nueva != nullptr && tomaPasos(e, idNueva, valorNueva);
    if (!tomada && (!e.filaLeida.empty() || !e.filaUnica)) e.pasosPorEscribir = true;
    e.filaLeida.clear();
  } else if (nueva != nullptr) {
    // A new order restarts the count (the last difference stays); the row
    // of the order replaced or ended before is cleared. The wait for the
    // count of an order replaced is not the new one's: it starts its own at
    // its first failure (a wait of this run's first read goes on).
    e.pasosPorEscribir = true;
    if (e.activo) e.retenida = false;
  }
  if (nueva != nullptr && !tomada) e.pasos = 0;
  if (nueva != nullptr) {
    e.objetivo = int(sys::settingNumber("checkAttenuation", "ordenCambiarPotSalida.valor of module " + direccion,
                                        texto(nueva->valor), -kObjetivoMaximo, kObjetivoMaximo, nivel));
    e.activo = true;
    e.idOrden = idNueva;
    e.valorOrden = valorNueva;
  }
  // The order taken stays until it ends; the others of the module go, and
  // those queued before the order taken that still stands go at a later
  // reading when their delete failed.
  if ((nueva != nullptr && filas->size() > 1) ||
      (anteriores && !reintentoPronto(e.borradosFallidos, e.borradoFallidoEn))) {
    const std::string& queda = e.activo ? e.idOrden : e.idTerminada;
    const bool borradas = norvadb::borraOtrasOrdenesPotencia(sw.tralunDb, direccion, queda);
    anotaIntento(borradas, e.borradosFallidos, e.borradoFallidoEn);
    if (borradas && e.activo) {
      if (!e.filaTerminada.empty()) e.pasosPorEscribir = true;
      e.idTerminada.clear();
      e.filaTerminada.clear();
    }
  }
  norvadb::tOrdenCambiarPotSalida::liberaVector(filas);
}

// An ended order leaves the table before its count row is cleared: until
// it has left, a restart that takes it up again finds its count there and
// makes no change past it. A delete refused at two tries in a row is tried
// again once a minute at most.
void borraTerminada(tSigwatch& sw, tEstadoPotencia& e) {
  if (e.idTerminada.empty() || reintentoPronto(e.borradosFallidos, e.borradoFallidoEn)) return;
  const bool borrada = norvadb::borraOrdenPotencia(sw.tralunDb, e.idTerminada);
  anotaIntento(borrada, e.borradosFallidos, e.borradoFallidoEn);
  if (!borrada) return;
  e.idTerminada.clear();
  if (!e.filaTerminada.empty()) e.pasosPorEscribir = true;
  e.filaTerminada.clear();
}

void terminaOrden(tSigwatch& sw, tEstadoPotencia& e) {
  e.filaTerminada = e.idOrden.empty() ? std::string() : textoPasos(e);
  e.activo = false;
  e.retenida = false;  // its wait ends with it: the next order starts its own
  e.pasos = 0;
  e.ultimoPaso = 0;
  e.ultimaDiferencia = 0;
  if (!e.idOrden.empty()) {
    e.idTerminada = e.idOrden;
    e.valorTerminada = e.valorOrden;
  } else {
    e.pasosPorEscribir = true;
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
  // Readings in a row at which the count row could not be written: a
  // reading without a failed write ends the run of them.
  if (!e.falloEnLectura) e.lecturasSinEscribir = 0;
  e.falloEnLectura = false;
  tomaOrden(sw, e, dir, nivel);
  borraTerminada(sw, e);
  sincronizaPasos(sw, dir, e);
  if (!e.activo) return;
  grabaParamStatus(sw.statusDb, kEstado, "1", 1);
  const uint64_t ahora = sys::monotonicSeconds();
  if (e.ultimoPaso != 0 && ahora - e.ultimoPaso < kEspera) return;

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
    borraTerminada(sw, e);
    sincronizaPasos(sw, dir, e);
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
  // The step's count is written before the step is queued: a kill between
  // the two leaves the count one ahead, which costs the order a change and
  // never gives it one more. No step is queued while its count is unwritten,
  // unless the row could not be written at kLecturasSinEscribir readings in a
  // row with its table unreadable, or a failure to wait for has lasted
  // kEsperaRetenida: then the steps go on and the row is written when it
  // can be.
  const bool contado = escribeCuenta(sw, dir, e, filaPasos(e.idOrden, e.pasos + 1, d, e.valorOrden));
  if (!contado) {
    const bool deMas = retenidaDeMas(e);
    if (e.lecturasSinEscribir < kLecturasSinEscribir && !deMas) return;
    if (!e.sinEscribirAvisado && deMas)
      SYS_LOG(LOG_ERR, "change count of module " << dir << " not written in " << kEsperaRetenida << " s, "
                                                 << causaRetenida(e) << ": steps go on without it");
    else if (!e.sinEscribirAvisado)
      SYS_LOG(LOG_ERR, "change count of module " << dir << " not written at " << kLecturasSinEscribir
                                                 << " readings in a row: steps go on without it");
    e.sinEscribirAvisado = true;
  }
  // A step counts once it is queued: a queue that was locked costs no step
  // (the count written stays one ahead until the next step).
  if (!norvadb::insertaCambioModulo(sw.tralunDb, idTipo, dir, std::to_string(n))) {
    SYS_LOG(LOG_ERR, "Error guardando orden de modificacion atenuacion para modulo " << dir);
    return;
  }
  e.ultimaDiferencia = d;
  ++e.pasos;
  e.ultimoPaso = ahora;
  e.pasosPorEscribir = !contado;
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
