// The controller's cycle: checkers and services, settings, the cycle itself
// and the purge of old recoveries.
#include "vigil/controlador_alarmas.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/errores.h"
#include "db/intentos.h"
#include "db/tAlarma.h"
#include "db/tConfiguracion.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

using norvadb::tConfiguracion;

namespace {

const char* const kModeloKro310 = "KRO-310";
const char* const kPrefijoEnable = "vigil_enable";
const char* const kPrefijoModuleAlarm = "vigil_enablemodulealarm";

// Times far beyond any clock, so that differences with the present fit.
constexpr int64_t kTiempoMaximo = int64_t(1) << 40;

// The number of setting `nombre`, 0 outside [lowest, highest].
int64_t numero(const std::string& nombre, const std::string& texto, int64_t lowest = INT32_MIN,
               int64_t highest = INT32_MAX) {
  return sys::settingNumber("leeConfig", nombre, texto.c_str(), lowest, highest, 0);
}

std::string texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }

void liberaFilas(std::vector<tConfiguracion*>* filas) {
  for (tConfiguracion* f : *filas) delete f;
  delete filas;
}

// One statement on `db`, one attempt; a failure is logged by `operacion`
// with the database's text.
void ejecutaUnaVez(sqlite* db, const char* operacion, char* sql) {
  char* error = nullptr;
  if (sqlite_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK && error != nullptr) {
    sys::log(LOG_ERR, operacion, std::string("Error eliminando registro de tabla alarma: ") + error);
    norvadb::perrorSqlite(error);
  }
  if (error != nullptr) sqlite_freemem(error);
  sqlite_freemem(sql);
}

}  // namespace

tControladorAlarmas::tControladorAlarmas(const tTablaCheckers& tabla) : tabla_(tabla) {}

tControladorAlarmas::~tControladorAlarmas() {
  // Services first: they point at their checkers.
  servicios_.clear();
  checkers_.clear();
}

void tControladorAlarmas::creaCheckers(sqlite* modulos, sqlite* status, sqlite* configuracion, int32_t freqConf) {
  dbModulos_ = modulos;
  dbStatus_ = status;
  dbConfiguracion_ = configuracion;
  esperas_.ajustes.periodo(freqConf);
  leeModeloLector();
  creaCheckersDelModelo();
}

void tControladorAlarmas::creaCheckersDelModelo() {
  const bool kro310 = modeloUnidad_ == kModeloKro310;
  for (const tEntradaChecker& e : tabla_) {
    if ((e.soloKro310 && !kro310) || servicios_.count(e.nombre) != 0) continue;
    tservicechecker* checker = nullptr;
    if (e.crea) {
      checkers_.push_back(e.crea());
      checker = checkers_.back().get();
      checker->asignaBasesDatos(dbModulos_, dbStatus_, dbConfiguracion_);
      checker->asignaVeredictoAlarma(&alarma_);
    }
    auto entrada = servicios_.emplace(e.nombre, nullptr).first;
    entrada->second.reset(
        new tServicio(this, entrada->first.c_str(), checker, kMaxAttempts, kFlapLow, kFlapHigh, true));
    serviciosHabilitados_[e.nombre] = false;
    esperas_.tipoNuevo(e.nombre, !cierraElTrapSender(e.nombre));
  }
}

namespace {

// The valor of the first row a select of configuracion gives (its third column).
int primerValor(void* destino, int columnas, char** textos, char**) {
  auto* valor = static_cast<std::pair<bool, std::string>*>(destino);
  if (!valor->first && columnas > 2) *valor = {true, textos[2] != nullptr ? textos[2] : ""};
  return 0;
}

const char* const kSelectModelo = "SELECT * FROM configuracion WHERE nombre = 'siglevelctl_modelolector'";

}  // namespace

void tControladorAlarmas::leeModeloLector() {
  if (dbConfiguracion_ == nullptr) return;
  // The model decides which checkers exist: a read that failed is no
  // answer. One that failed because another program held the database is
  // asked again until the table answers; one that failed otherwise (the
  // table missing or damaged) leaves the model pending, read again once a
  // cycle (releeModeloPendiente), and the checkers of every model are made
  // meanwhile.
  for (;;) {
    bool leido = false;
    auto* filas = tConfiguracion::selecciona(dbConfiguracion_, leido, "WHERE nombre = 'siglevelctl_modelolector'");
    const bool ocupada = !leido && norvadb::falloPorBloqueo();
    modeloUnidad_ = leido && !filas->empty() ? texto(filas->front()->valor) : std::string("KRO-XXX");
    esperas_.ajustes.modeloPendiente(!leido && !ocupada);
    liberaFilas(filas);
    if (!ocupada) break;
    sys::log(LOG_ERR, "leeModeloLector", "Can not read the unit model; reading it again in 10 s");
    sys::sleepSeconds(kPausaCiclo);
  }
  if (esperas_.ajustes.modeloPendiente()) sys::log(LOG_ERR, "leeModeloLector", "Can not read the unit model; reading it again each cycle");
}

void tControladorAlarmas::releeModeloPendiente() {
  if (!esperas_.ajustes.modeloPendiente()) return;
  std::pair<bool, std::string> valor{false, std::string()};
  if (!norvadb::ejecutaUnaVez(dbConfiguracion_, kSelectModelo, primerValor, &valor)) return;
  esperas_.ajustes.modeloPendiente(false);
  modeloUnidad_ = valor.first ? valor.second : std::string("KRO-XXX");
  sys::log(LOG_NOTICE, "leeModeloLector", "Unit model read: " + modeloUnidad_);
  const size_t antes = servicios_.size();
  creaCheckersDelModelo();
  // New services: the settings are read again now for their switches and
  // thresholds.
  if (servicios_.size() != antes) esperas_.ajustes.adelanta();
}

void tControladorAlarmas::leeConfig() {
  // The first call reads; then every freqConf seconds on the monotonic
  // clock, so that setting the system clock neither holds a read back nor
  // brings it forward.
  if (!esperas_.ajustes.debida()) return;
  esperas_.ajustes.leida();
  ultimoSms_ = 0;

  auto* filas = tConfiguracion::doSelect(dbConfiguracion_, " WHERE nombre LIKE %Q ", "vigil%");
  if (filas->empty()) {
    SYS_LOG(LOG_NOTICE, "Can not find \"vigil\" configurations in data base");
    liberaFilas(filas);
    return;
  }
  int acumuladoModuleAlarm = 0;
  for (const tConfiguracion* f : *filas) {
    const std::string nombre = texto(f->nombre);
    const std::string valor = texto(f->valor);
    bool tomado = true;
    if (nombre == "vigil_smsnumber") {
      numeroSms_ = valor;
    } else if (nombre == "vigil_lastsmstime") {
      ultimoSms_ = time_t(numero(nombre, valor, -kTiempoMaximo, kTiempoMaximo));
    } else if (nombre == "vigil_inittextsms") {
      textoInicialSms_ = valor;
    } else if (nombre == "vigil_timerenotificacion") {
      periodoRenotificacion_ = int32_t(numero(nombre, valor));
    } else if (nombre == "vigil_enablesms") {
      smsHabilitado_ = numero(nombre, valor) == 1;
    } else if (nombre.compare(0, std::strlen(kPrefijoEnable), kPrefijoEnable) == 0) {
      std::string servicio = nombre.substr(std::strlen(kPrefijoEnable));
      int interruptor = int(numero(nombre, valor));
      if (nombre.compare(0, std::strlen(kPrefijoModuleAlarm), kPrefijoModuleAlarm) == 0) {
        // Several module-alarm keys: any one switched on enables the service.
        interruptor |= acumuladoModuleAlarm;
        acumuladoModuleAlarm = interruptor;
        servicio = "modulealarm";
      }
      if (interruptor == 0)
        cleanAlarm(servicio);
      else
        habilitaServicio(servicio);
    } else {
      tomado = false;
    }
    for (auto& c : checkers_)
      if (c->procesaParametro(nombre.c_str(), valor.c_str()) != 0) tomado = true;
    if (!tomado) SYS_LOG(LOG_NOTICE, "Parameter '" << nombre << "' not processed: " << nombre);
  }
  liberaFilas(filas);
}

bool tControladorAlarmas::servicioHabilitado(const std::string& nombre) const {
  auto it = serviciosHabilitados_.find(nombre);
  return it != serviciosHabilitados_.end() && it->second;
}

void tControladorAlarmas::habilitaServicio(const std::string& nombre) {
  auto it = serviciosHabilitados_.find(nombre);
  if (it != serviciosHabilitados_.end()) it->second = true;
}

void tControladorAlarmas::cleanAlarm(const std::string& nombre) {
  auto it = serviciosHabilitados_.find(nombre);
  if (it == serviciosHabilitados_.end()) return;
  it->second = false;
  ejecutaUnaVez(dbStatus_, "cleanAlarm",
                sqlite_mprintf("DELETE FROM alarma WHERE tipo = %Q AND timeRecover = 0", nombre.c_str()));
}

void tControladorAlarmas::ciclo() {
  // The wall clock for what is compared with the times of rows, the
  // monotonic one for the periods of this run.
  const time_t tiempoCiclo = sys::now();
  const uint64_t inicioCiclo = sys::monotonicSeconds();
  releeModeloPendiente();
  leeConfig();
  avanzaEsperas(inicioCiclo);
  std::vector<std::string> sinAlarma;
  for (auto& s : servicios_) {
    if (!servicioHabilitado(s.first)) continue;
    if (s.second->doCheck() == 0) sys::log(LOG_ERR, "doLoop", "Error doCheck checker");
    // Only an OK that would recover a HARD alarm of the service tells that
    // an outage a run before this one saw has ended.
    if (!s.second->okJuzgado()) continue;
    if (esperas_.veFilaHeredada(s.first))
      cierraFilaHeredada(s.first, *s.second);
    else if (!cierraElTrapSender(s.first) && alarmasHard_.count(s.first) == 0 && !recuperacionEnEspera(s.first))
      sinAlarma.push_back(s.first);
  }
  cierraFilasSinAlarma(sinAlarma);
  notificaAlarmasHard(inicioCiclo);
  purgaRecuperadas(tiempoCiclo);
  sys::sleepSeconds(kPausaCiclo);
}

void tControladorAlarmas::cierraFilasSinAlarma(const std::vector<std::string>& tipos) {
  if (tipos.empty() || alarma_.ilegible()) return;
  // One attempt: the look is made again next cycle, and a database held by
  // another program costs the cycle one pause, not six.
  bool leido = false;
  const std::vector<std::unique_ptr<norvadb::tAlarma>> ultimas =
      norvadb::tAlarma::ultimasDeCadaTipo(dbStatus_, leido, 1);
  if (!leido) {
    alarma_.anotaFallo(true);
    return;
  }
  for (const auto& fila : ultimas) {
    if (!fila->abierta() || fila->tipo == nullptr) continue;
    std::string tipo = fila->tipo->getString();
    std::transform(tipo.begin(), tipo.end(), tipo.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(tipos.begin(), tipos.end(), tipo) == tipos.end()) continue;
    sys::log(LOG_ERR, "procesaNotificacionEvento",
             "The row " + (fila->idAlarma != nullptr ? fila->idAlarma->getString() : std::string()) + " of " + tipo +
                 " is open while no alarm of its kind is on; it is closed");
    cierraFilaHeredada(tipo, *servicios_.at(tipo));
  }
}

void tControladorAlarmas::doLoop() {
  for (;;) ciclo();
}

std::vector<tEventoAlarma*> tControladorAlarmas::abiertasEnTurno() {
  // In name order; while alarma did not answer in the last cycle, from an
  // alarm that comes in turn from cycle to cycle: the first to try the
  // table pays its attempts, and one whose own statement keeps failing does
  // not keep the others from it.
  std::vector<tEventoAlarma*> orden;
  for (auto& a : alarmasHard_) orden.push_back(a.second.get());
  if (alarma_.ilegibleAntes() && !orden.empty())
    std::rotate(orden.begin(), orden.begin() + std::ptrdiff_t(esperas_.turnoAbiertas % orden.size()), orden.end());
  return orden;
}

bool tControladorAlarmas::notificacionDebida(const tEventoAlarma& alarma, uint64_t inicioCiclo) const {
  return !alarma.esperas.notificada() ||
         (periodoRenotificacion_ > 0 &&
          int64_t(inicioCiclo - alarma.esperas.ultimaNotificacion()) > int64_t(periodoRenotificacion_));
}

void tControladorAlarmas::notificaAlarmasHard(uint64_t inicioCiclo) {
  for (tEventoAlarma* a : abiertasEnTurno()) {
    const std::string& nombre = a->tipo;
    tEventoAlarma& alarma = *a;
    if (notificacionDebida(alarma, inicioCiclo)) {
      alarma.esperas.notifica(sys::monotonicSeconds());
      procesaNotificacionEvento(HARD_ERROR, nombre, alarma);
    } else if (alarma.guardada() || alarma.esperas.error() != tEstadoError::retenido) {
      // An alarm whose ERROR waits for its first save had that save tried
      // by avanzaEsperas in this cycle.
      guardaAlarma(nombre, alarma, true);
    }
  }
}

void tControladorAlarmas::purgaRecuperadas(time_t tiempoCiclo) {
  // By recovery time: an alarm is kept a whole day after it recovered, so
  // the trap sender sees every recovery, however long the alarm was open.
  const std::string limite = std::to_string(long(tiempoCiclo) - kRetencionRecuperadas);
  ejecutaUnaVez(dbStatus_, "deleteOlderTime",
                sqlite_mprintf("DELETE FROM alarma WHERE timeRecover > 0 AND timeRecover < %Q", limite.c_str()));
}

}  // namespace norva
