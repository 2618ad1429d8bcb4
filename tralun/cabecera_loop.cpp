// The supervise loop: one cycle after another until the bus has been failing
// for more than ten statistics periods.
#include <cstdio>
#include <memory>

#include "db/errores.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/modulos/lote_guardado.h"

namespace norva_modules {

namespace {

constexpr int kCiclosVacuum = 30;            // vacuum of the module database every this many cycles
constexpr uint32_t kMaxPeriodosMalos = 10;   // more bad statistics periods end the loop
constexpr uint64_t kIntervaloSupervision = 8;  // a broadcast at most every 9 s...
constexpr uint32_t kMaxPeriodosAutodir = 2;  // ...unless address-assignment frames keep coming

void logLoop(int prioridad, const std::string& texto) {
  if (sys::logEnabled(prioridad)) sys::log(prioridad, "loop", texto);
}

}  // namespace

int tCabecera::loop() {
  tEstadoLoop e;
  iniciaLoop(e);
  while (!cicloLoop(e)) {
  }
  return 0;
}

void tCabecera::iniciaLoop(tEstadoLoop& e) {
  logLoop(LOG_NOTICE, "************* SUPERVISE LOOP STARTS **************");
  modeloLector_ = kModeloDesconocido;
  cargaModeloLector();
  // The wait holds while the configuration database answers without the
  // model. With no valid file at its path only the statements on it wait:
  // the cycles go on with the model unknown, and read it once the file is
  // back (tEstadoLoop::modeloPendiente). A file that comes during the wait
  // is taken up by the look at the path.
  while (modeloLector_ == kModeloDesconocido && configDb_ != nullptr) {
    sys::sleepSeconds(5);
    vigilaBasesDatos();
    cargaModeloLector();
  }
  e.modeloPendiente = modeloLector_ == kModeloDesconocido;
  e.periodoSI = modeloLector_ == kModeloKRO310 ? 10 : 30;
  // The first SI pass is due at once.
  e.ultimoSI = tInstante();
}

bool tCabecera::cicloLoop(tEstadoLoop& e) {
  vigilaBasesDatos();
  if (e.modeloPendiente && configDb_ != nullptr) {
    cargaModeloLector();
    e.modeloPendiente = modeloLector_ == kModeloDesconocido;
    e.periodoSI = modeloLector_ == kModeloKRO310 ? 10 : 30;
  }
  // Rows of removed modules that are still to be deleted, when due (not in
  // a file not judged yet).
  censo_.intentaRetiradas(vigiladaModuloDb_.sinJuzgar ? nullptr : moduloDb_);
  // While the module database path holds no valid file the cycle does only
  // its supervision broadcast: every later step reads or writes that
  // database. A configuration database path with no valid file stops only
  // the statements on that database: the time-zone read of the clock step
  // and the SI tables wait for it, the modules' own reads of it answer the
  // last value read, and identification, the module walk (module removal
  // with it) and the module database's own work go on.
  // A file held past the census's wait leaves the statements on it out of
  // the cycle but the census's one read: they would each wait through their
  // attempts at every cycle.
  // A file not judged yet (held by another program since the start) is
  // written nothing either: it may be none of the daemon's.
  const bool enSuSitio = moduloDb_ != nullptr;
  const bool escribible = moduloEscribible();

  // 1. Statistics (none in the first cycle).
  if (e.ciclos > 0 && escribible) grabaEstadisticasEnviosTralun();

  // 2. Vacuum.
  if (escribible && ++e.ciclos > kCiclosVacuum) {
    e.ciclos = 1;
    char* error = nullptr;
    int rc = sqlite_exec(moduloDb_, "vacuum", nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
      logLoop(LOG_WARNING, "Error (" + std::to_string(rc) + ") executing vacuum");
      norvadb::perrorSqlite(error != nullptr ? error : "");
      if (error != nullptr) sqlite_freemem(error);
      return false;
    }
  }

  // 3. Too many bad statistics periods end the daemon.
  if (periodosMalos_ > kMaxPeriodosMalos) {
    logLoop(LOG_ERR, "Too many Tralun Errors. Rebooting Tralun. Please wait ............................ ");
    sys::sleepSeconds(20);
    return true;
  }

  // 4, 5. Supervision broadcast, when due. Its period and the SI period are
  // measured on the monotonic clock: the scheduler setting the system clock
  // back would stop both for the length of the step.
  const tInstante ahora = tInstante::ahora();
  if (ahora.segundosDesde(e.ultimaSupervision) <= kIntervaloSupervision &&
      periodosAutodir_ <= kMaxPeriodosAutodir) {
    sys::sleepSeconds(1);
  } else {
    logLoop(LOG_NOTICE, "SUPERVISION MODE");
    e.ultimaSupervision = ahora;
    mensaje respuesta{};
    if (entraModoSupervision(&respuesta) == RES_OK_TRALUN) {
      int n = (respuesta[IND_DIRECCION_MENSAJE] << 16) | (respuesta[IND_DIRECCION_MENSAJE + 1] << 8) |
              respuesta[IND_DIRECCION_MENSAJE + 2];
      if (n > kMaxModulos) {
        logLoop(LOG_ERR, "To many Tralun modules: " + std::to_string(n) + ". Maximun number is " +
                             std::to_string(kMaxModulos));
        n = kMaxModulos;
      }
      if (modeloLector_ == kModeloKRO310) n = 1;
      logLoop(LOG_NOTICE, "OK. Ya estamos en modo supervision. ID ultimo modulo: " + std::to_string(n));
      e.modulosBus = n;
      e.sinRespuesta = 0;
    } else {
      logLoop(LOG_NOTICE,
              "ENTERING MODE SUPERVISION, NO RESPONSE. You may already be in supervision, there aren't modules "
              "in the headend or module is in self-steering mode and it is ignoring the message. Consecutive "
              "errors: " +
                  std::to_string(e.sinRespuesta));
      reidentificar_ = true;
      ++e.sinRespuesta;
      sys::sleepSeconds(1);
      if (e.sinRespuesta > 5) sys::sleepSeconds(8);
      if (e.modulosBus > 1) sys::sleepSeconds(2);
      return false;
    }
  }

  if (!enSuSitio) return false;
  // Until a broadcast is answered the bus count is not known: taken as 0, the
  // identification pass would remove every module loaded from `modulo`, with
  // its rows and the work queued for it, while the bus is only silent.
  if (e.modulosBus < 0) return false;

  // The modules known from table `modulo` come before any identification
  // pass: a module found again is then updated in its row, and one gone is
  // removed with its rows. While the file is held within the census's wait,
  // nothing more this cycle; past it, or while the table fails otherwise,
  // the modules are identified and stepped without their rows.
  cargaModulosBaseDatos();
  if (censo_.ciclo() == tCensoModulos::tCiclo::espera) return false;

  // 6. Identification. The flag is cleared before the pass, so that an
  // address that does not answer asks for another pass in the next cycle.
  if (reidentificar_ || numModulos_ != e.modulosBus) {
    numModulos_ = e.modulosBus;
    reidentificar_ = false;
    if (!loopIdentificacionModulos()) {
      reidentificar_ = true;
      logLoop(LOG_ERR, "Error in module identify cycle");
      sys::sleepSeconds(2);
      return false;
    }
  }

  // 7. Parameter changes and one state-machine step per address.
  pasoModulos(e);
  if (moduloDb_ == nullptr) return false;  // the module database went from its path during the walk

  // 8. Clock and firmware orders.
  sincronizaHora();
  loopEnvioFirmwareModulos();

  // 9. SI tables, from the networks of the configuration database: while it
  // is not at its path they stay due, and are made once it is back.
  if (configDb_ != nullptr && ahora.segundosDesde(e.ultimoSI) > uint64_t(e.periodoSI)) {
    if (modeloLector_ != kModeloKRO310) {
      e.ultimoSI = ahora;
      generarTablasSi();
    } else {
      tModuloCabecera* m = getModulo(1);
      if (m == nullptr) {
        logLoop(LOG_NOTICE, "NIT will not be generated yet, module == 0");
      } else if (m->getMapaCanales().empty()) {
        logLoop(LOG_NOTICE, "NIT will not be generated yet, Channel Mapping has no services.");
      } else {
        e.ultimoSI = ahora;
        generarTablasSi();
      }
    }
  }
  return false;
}

void tCabecera::pasoModulos(tEstadoLoop& e) {
  e.erroresPaso = 0;
  // After an identification pass every module's first reads save it: those
  // saves share commits, a second's worth each.
  std::unique_ptr<tLoteGuardado> lote;
  if (pasosTrasIdentificacion_ > 0) {
    --pasosTrasIdentificacion_;
    lote = std::make_unique<tLoteGuardado>(moduloDb_);
  }
  // The first pass of the cycle visits every module: the steps, the clock and
  // the firmware orders of the last cycle may have given any of them work.
  bool primero = true;
  for (int d = numModulos_; d >= 1; --d) {
    // A database replaced during the walk is taken up before the next pass
    // reads the queue (an open batch on the old file drops what it holds);
    // a module database gone from its path ends the walk, a configuration
    // database does not (the steps' reads of it answer their last value).
    vigilaBasesDatos();
    if (moduloDb_ == nullptr) return;
    if (lote != nullptr) lote->vence();
    // No change is taken from a file whose earlier taken changes are not
    // pending again yet.
    if (cambiosDisponibles()) {
      if (!pasoParametros(primero ? nullptr : &censo_.conCambios())) {
        logLoop(LOG_ERR, "Error in module parameters sending cycle");
        sys::sleepSeconds(2);
      }
      primero = false;
    }

    tModuloCabecera* m = getModulo(d);
    if (m == nullptr) {
      logLoop(LOG_NOTICE, "Loop: The module with dirTralun " + std::to_string(d) + " doesn't exist");
      reidentificar_ = true;
      continue;
    }
    // Its own step may give the module something to send.
    censo_.anotaCambios(d, true);
    if (m->enviaSiguienteMensaje(this, moduloDb_, configDb_)) {
      e.erroresPaso = 0;
    } else {
      logLoop(LOG_WARNING, "Error sending next message to module " + std::to_string(d) +
                               ". consecutive errors : " + std::to_string(e.erroresPaso));
      sys::sleepSeconds(2);
      ++e.erroresPaso;
    }
  }
  if (lote != nullptr && lote->tomados() == 0) pasosTrasIdentificacion_ = 0;
}

}  // namespace norva_modules
