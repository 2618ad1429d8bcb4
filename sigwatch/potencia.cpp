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
// Per module: "<order row id> <changes queued> <last difference>" of the
// order being carried out, "" when none, so a restart goes on counting.
constexpr const char* kPasos = "atenuation_pasos_";

std::string nombrePasos(int dir) { return kPasos + std::to_string(dir); }

void guardaPasos(tSigwatch& sw, int dir, const std::string& valor) {
  grabaParamStatus(sw.statusDb, nombrePasos(dir), valor, 1);
}

// Takes up the count of the order just taken when an earlier run of the
// controller left one for that same order row.
void recuperaPasos(tSigwatch& sw, int dir, tEstadoPotencia& e) {
  const std::string nombre = nombrePasos(dir);
  auto* filas = norvadb::tParamStatus::doSelect(sw.statusDb, " WHERE nombre LIKE %Q ", nombre.c_str());
  if (!filas->empty() && filas->front()->valor != nullptr) {
    // "<order row id> <changes queued> <last difference>", each a whole
    // number; anything else counts from 0.
    const std::string valor = filas->front()->valor->getString();
    const size_t a = valor.find(' ');
    const size_t b = a == std::string::npos ? a : valor.find(' ', a + 1);
    if (b != std::string::npos && !e.idOrden.empty() && valor.compare(0, a, e.idOrden) == 0 && a == e.idOrden.size()) {
      const std::string_view v(valor);
      const auto pasos = sys::parseInteger(v.substr(a + 1, b - a - 1), sys::IntegerText::Whole);
      const auto diferencia = sys::parseInteger(v.substr(b + 1), sys::IntegerText::Whole);
      if (pasos && diferencia && *pasos >= 0) {
        e.pasos = int(std::min<int64_t>(*pasos, kMaxPasos + 1));
        e.ultimaDiferencia = int(std::max<int64_t>(std::min<int64_t>(*diferencia, 1000000), -1000000));
      }
    }
  }
  norvadb::tParamStatus::liberaVector(filas);
}

// Targets and attenuations far outside any level or step, so that the
// differences and steps taken from them cannot overflow.
constexpr int64_t kObjetivoMaximo = 100000000;
constexpr int64_t kAtenuacionLeidaMaxima = 1000000;

const char* texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->texto : nullptr; }

// Takes a new order from the table, if there is one. An order whose target
// does not fit aims at the level read, so it ends at once.
void tomaOrden(tSigwatch& sw, tEstadoPotencia& e, int dir, int nivel) {
  const std::string direccion = std::to_string(dir);
  bool leido = false;
  auto* filas =
      norvadb::tOrdenCambiarPotSalida::selecciona(sw.tralunDb, leido, " WHERE idTralun LIKE %Q ", direccion.c_str());
  const norvadb::tOrdenCambiarPotSalida* nueva = nullptr;
  bool terminadaSigue = false;
  for (const norvadb::tOrdenCambiarPotSalida* f : *filas) {
    const std::string id = f->idOrdenCambiarPotSalida ? f->idOrdenCambiarPotSalida->getString() : "";
    if (!e.idTerminada.empty() && id == e.idTerminada) {
      terminadaSigue = true;
    } else if (id != e.idOrden && nueva == nullptr) {
      nueva = f;
    }
  }
  if (terminadaSigue && norvadb::borraOrdenPotencia(sw.tralunDb, e.idTerminada)) e.idTerminada.clear();
  if (nueva != nullptr) {
    e.objetivo = int(sys::settingNumber("checkAttenuation", "ordenCambiarPotSalida.valor of module " + direccion,
                                        texto(nueva->valor), -kObjetivoMaximo, kObjetivoMaximo, nivel));
    e.pasos = 0;
    e.activo = true;
    e.idOrden = nueva->idOrdenCambiarPotSalida ? nueva->idOrdenCambiarPotSalida->getString() : "";
    recuperaPasos(sw, dir, e);
    // The order taken stays until it ends; the others of the module go.
    if (filas->size() > 1) norvadb::borraOtrasOrdenesPotencia(sw.tralunDb, direccion, e.idOrden);
  }
  norvadb::tOrdenCambiarPotSalida::liberaVector(filas);
}

void terminaOrden(tSigwatch& sw, tEstadoPotencia& e, int dir) {
  // The count goes first: a later order may get the same row id.
  if (e.pasos > 0) guardaPasos(sw, dir, "");
  e.activo = false;
  e.pasos = 0;
  e.ultimoPaso = 0;
  e.ultimaDiferencia = 0;
  if (!e.idOrden.empty() && !norvadb::borraOrdenPotencia(sw.tralunDb, e.idOrden)) e.idTerminada = e.idOrden;
  e.idOrden.clear();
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
  tomaOrden(sw, e, dir, nivel);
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
    terminaOrden(sw, e, dir);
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
  guardaPasos(sw, dir, e.idOrden + " " + std::to_string(e.pasos) + " " + std::to_string(d));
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
