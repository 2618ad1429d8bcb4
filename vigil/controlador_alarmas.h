// The alarm controller: owns the checkers and their services, re-reads the
// vigil_* settings, runs the enabled services every cycle, records HARD
// alarms in table alarma, queues SMS alerts in table ordenSms and purges old
// recovered alarms.
//
// One cycle (ciclo(); doLoop() repeats it for ever):
//  0. a unit model that could not be read at start is read (one attempt);
//     once it answers, the checkers of that model are made and the
//     settings read at once;
//  1. the settings are read again when freqConf seconds have passed since
//     the last read (the first cycle reads them);
//  2. every wait of the table below is advanced, once (avanzaEsperas):
//     each kind's recoveries oldest first, up to the first that fails, and
//     the oldest of those that waited kEsperaMaxima seconds or more behind
//     it out of turn, the kinds in turn from cycle to cycle; the RECOVER of
//     closings that wait for the orders; the ERROR of open alarms that
//     waits for its row or for the orders; the SMS orders in their order;
//  3. every enabled service runs its check, in name order; its state changes
//     arrive through the tReceptorServicio calls (a recovery is stored at
//     once, behind those of its kind still waiting); then the services seen
//     OK with no alarm of their kind on (open or waiting) have the newest
//     row of their kind read, in one select, and one found open (the file
//     put back from an older copy) is closed as a leftover row is;
//  4. every open HARD alarm is notified (first time, or again once the
//     renotification period has passed: saved and announced by SMS) or has
//     its SNMP text refreshed (its first save when it has no row yet and no
//     ERROR waiting for it: that one was tried in step 2); in name order,
//     from an alarm that comes in turn while alarma did not answer in the
//     last cycle;
//  5. recovered alarms whose recovery is more than a day old are purged;
//  6. 10 s of sleep.
//
// Each alarm's ERROR and RECOVER SMS have one state each (tEstadoError,
// tEstadoRecover in vigil/esperas.h), changed only by tEsperas::avanza: an
// ERROR queued makes its RECOVER due (a renotification's too, when the
// first went unsent), the closing of a row an earlier run left open is the
// one whose RECOVER the orders decide, and avanzaRecover sends a due
// RECOVER of a recovered alarm once no ERROR of it is held. What the run
// knows of each kind (its leftover row looked at or not, an ERROR of it
// announced) is one tEstadoTipo in the table (vigil/tabla_esperas.h).
//
// Every wait. Who waits is held where the table's "held in" says (the open
// alarms, and tTablaEsperas in vigil/tabla_esperas.h); what it waits for and
// since when is in the tEsperas of the alarm or recovery (vigil/esperas.h),
// each wait from the first time the thing was found missing, on the
// monotonic clock, each against the one bound kLimiteEspera (tEsperas::
// falta, which starts a wait and tells where it stands). avanzaEsperas
// advances them all once a cycle; a notification, a recovery or a closing
// makes its entry and its first attempt.
//
// | wait            | who waits (held in)      | for what                 | bound | when the bound passes       |
// |-----------------|--------------------------|--------------------------|-------|-----------------------------|
// | detrasDeSuTipo  | a new alarm's first save | the earlier recovery of  | 60 s  | the save takes up the row   |
// |                 | (alarmasHard_); a        | its kind stored          |       | (the recovery it passes is  |
// |                 | recovery behind another  |                          |       | dropped, logged); the       |
// |                 | of its kind (esperas_.   |                          |       | recovery is stored out of   |
// |                 | recuperaciones)          |                          |       | turn                        |
// | filaDelError    | an ERROR SMS, held       | its row stored (a lock   | 60 s  | sent without the row,       |
// |                 | (tEstadoError::retenido) | does not count; from     |       | logged once (errorTrasFila) |
// |                 | of an open alarm or of a | detrasDeSuTipo if first) |       |                             |
// |                 | recovery                 |                          |       |                             |
// | ordenesDelCorte | a continued row's held   | ordenSms readable (a     | 60 s  | the ERROR is queued, looked |
// |                 | ERROR; a leftover row's  | lock is waited for)      |       | up again before each insert;|
// |                 | closing, its RECOVER     |                          |       | the row is closed (esperas_.|
// |                 | (tEstadoRecover::        |                          |       | cierres), its RECOVER       |
// |                 | porDecidir)              |                          |       | decided when orders answer  |
// | its ERROR       | a recovery's RECOVER,    | its ERROR queued         | that  | sent right after its ERROR  |
// |                 | due or not, behind its   |                          | of    | (a recovery dropped, never  |
// |                 | held ERROR               |                          | ERROR | stored, sends both at once) |
// | held order      | an SMS order (esperas_.  | its insert               | none  | -                           |
// |                 | ordenes)                 |                          |       |                             |
// | row's creation  | an ERROR inserted alone  | its timeCreacion brought | none  | - (tried each cycle after   |
// | time            | (alarma refused the time | down to the order's time |       | the held orders, so that a  |
// |                 | that goes in with it)    |                          |       | later run finds the ERROR;  |
// |                 | (esperas_.bajasCreacion) |                          |       | a kill loses it)            |
// | leftover row    | the row an earlier run   | its service's first OK   | none  | - (closed on that OK, its   |
// |                 | left open (esperas_.     | that judged the unit's   |       | RECOVER decided; continued  |
// |                 | tipos: filaSinVer)       | data, or its first HARD  |       | by the HARD alarm)          |
// | settings        | the next settings read   | freqConf seconds         | -     | read again (leeConfig)      |
// |                 | (esperas_.ajustes)       |                          |       |                             |
// | unit model      | the model a start could  | one read a cycle that    | none  | - (the model's checkers     |
// |                 | not read (esperas_.      | answers                  |       | made, the settings read in  |
// |                 | ajustes)                 |                          |       | that cycle)                 |
// | renotification  | an open HARD alarm       | its period (a continued  | -     | notified again              |
// |                 |                          | row's from the ERROR an  |       |                             |
// |                 |                          | earlier run queued, the  |       |                             |
// |                 |                          | time since it bounded to |       |                             |
// |                 |                          | [0, period])             |       |                             |
//
// Nothing is lost to a busy database: an alarm that could not be saved is
// saved again in later cycles (open, by its refresh; recovered, from the
// list of unsaved recoveries), and an SMS order that could not be inserted
// waits in a queue that is retried every cycle. The first save of a new
// alarm waits while a recovery of its kind is not stored (it would take up
// the row that recovery closes), kEsperaMaxima seconds at most; once it has
// taken up a row, whether or not its write of the row went through, a
// waiting recovery that would write into that row is dropped (logged),
// never written into the open alarm's row. The error SMS of an alarm is
// queued once its row is stored, and not at all when a run killed earlier
// already queued it for the outage of the open row this run continues (an
// order queued since the row's creation, or one this run still holds); a
// recovery whose error SMS still waits for the row sends it first, then its
// RECOVER. Waits and periods (the settings' re-read, the renotification)
// are measured on the monotonic clock, so that setting the system clock
// neither stretches nor ends them; what is compared with the times stored
// in rows (the purge, the SMS minimum against vigil_lastsmstime) and the
// times written stay on the system clock.
//
// One verdict per cycle on each of alarma and ordenSms: once a statement on
// one failed in a cycle for a cause other than a lock or a refused write
// (the table missing, the file damaged or not a database), every other
// reader and writer of that table here (open alarms' saves and refreshes,
// waiting entries, look-ups, SMS inserts) skips it until the next cycle,
// keeping what it would have written. A skipped save counts as a failed
// one, never as a lock, for an ERROR's wait for its row.
//
// Restarts: a row that an earlier run left open is continued by this run's
// alarm when the service turns HARD before it is ever seen OK; when its
// first OK result that judged the unit's data comes first (not a check
// that could not read its table, nor the module-alarm OK of an empty module
// table), the service came back while no run watched
// it, and that row is closed then (its recovery columns only), with the
// RECOVER SMS when the last ERROR or RECOVER order of its outage is an
// ERROR one, and never once this run has queued an ERROR of its kind. While
// the orders cannot be read the closing waits kEsperaMaxima seconds at
// most, then closes the row and decides its RECOVER once they answer (in
// memory: a kill loses it). Heartbeat and svc rows are the trap sender's to
// close.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite2.h"
#include "vigil/evento_alarma.h"
#include "vigil/servicio.h"
#include "vigil/tabla_esperas.h"
#include "vigil/tabla_checkers.h"
#include "vigil/veredicto_tabla.h"

namespace norva {

// Kinds of procesaNotificacionEvento.
enum tTipoEvento : int { HARD_ERROR = 1, SOFT_ERROR = 2, HARD_RECOVER = 3, SOFT_RECOVER = 4 };

class tControladorAlarmas : public tReceptorServicio {
 public:
  static constexpr int kMaxAttempts = 10;
  static constexpr double kFlapLow = 10.0;
  static constexpr double kFlapHigh = 20.0;
  static constexpr int kIntervaloMinimoSms = 600;
  static constexpr long kRetencionRecuperadas = 86400;
  static constexpr unsigned kPausaCiclo = 10;
  // How long a new alarm's first save waits behind an unsaved recovery of
  // its kind, and how long a failing look-up of the SMS orders of an outage
  // holds its SMS, in seconds.
  static constexpr time_t kEsperaMaxima = time_t(kLimiteEspera);
  // Recoveries kept waiting to be stored, at most.
  static constexpr size_t kMaxRecuperacionesEnEspera = 64;

  // `tabla` gives the checkers creaCheckers() builds; it must outlive the
  // controller.
  explicit tControladorAlarmas(const tTablaCheckers& tabla = tablaCheckers());
  ~tControladorAlarmas() override;
  tControladorAlarmas(const tControladorAlarmas&) = delete;
  tControladorAlarmas& operator=(const tControladorAlarmas&) = delete;

  // Stores the handles and the period, reads the unit model and creates the
  // checkers of the table (the "KRO-310" ones only on such a unit), each
  // with its service, disabled.
  void creaCheckers(sqlite* modulos, sqlite* status, sqlite* configuracion, int32_t freqConf);
  // Reads the unit model ("KRO-XXX" when no row holds it); a read that
  // fails because the database is held is logged and tried again every
  // 10 s until the table answers. One that fails otherwise (the table
  // missing or damaged) is logged and leaves the model pending: "KRO-XXX"
  // until each cycle's one attempt reads it; then the checkers of that model
  // are made and the settings read again in that cycle.
  void leeModeloLector();
  void leeConfig();

  bool servicioHabilitado(const std::string& nombre) const;
  void habilitaServicio(const std::string& nombre);
  // Disables the service and deletes its open rows from alarma.
  void cleanAlarm(const std::string& nombre);

  // One cycle, its sleep included.
  void ciclo();
  [[noreturn]] void doLoop();

  // tReceptorServicio
  void registraAlarma(tTipoEstado tipo, const char* nombre, const char* valor, const char* valorSNMP) override;
  void eliminaAlarma(const char* nombre) override;
  void hardRecovery(const char* nombre, const char* valor, const char* valorSNMP) override;

  bool procesaNotificacionEvento(int tipo, const std::string& nombre, tEventoAlarma& alarma);
  // Queues one SMS order (with the text prefix); true when it was queued or
  // is held to be queued in a later cycle.
  bool enviaSMS(const std::string& texto, bool forzado);

  // Read access for tests and logs.
  const std::string& modeloUnidad() const { return modeloUnidad_; }
  const std::map<std::string, std::unique_ptr<tServicio>>& servicios() const { return servicios_; }
  const std::map<std::string, std::unique_ptr<tEventoAlarma>>& alarmasHard() const { return alarmasHard_; }
  const std::map<std::string, std::unique_ptr<tEventoAlarma>>& alarmasSoft() const { return alarmasSoft_; }
  size_t smsEnEspera() const { return esperas_.ordenes.size(); }
  size_t recuperacionesEnEspera() const { return esperas_.recuperaciones.size(); }
  // Closings whose row is closed and whose RECOVER SMS waits for the orders.
  size_t cierresPorDecidir() const { return esperas_.cierres.size(); }
  const std::string& numeroSms() const { return numeroSms_; }
  const std::string& textoInicialSms() const { return textoInicialSms_; }
  time_t ultimoSms() const { return ultimoSms_; }
  int32_t periodoRenotificacion() const { return periodoRenotificacion_; }
  bool smsHabilitado() const { return smsHabilitado_; }

 private:
  // What the SMS orders tell of an outage.
  enum class tAviso { error, sinError, ocupada, sinLectura };

  // Creates the checkers of the unit model that do not exist yet, each with
  // its service, disabled, looking at the row an earlier run left open.
  void creaCheckersDelModelo();
  // The pending unit model: one attempt to read it, without pause.
  void releeModeloPendiente();
  void notificaError(const std::string& nombre, tEventoAlarma& alarma);
  void notificaRecuperacion(const std::string& nombre, tEventoAlarma& alarma);
  // Queues the error SMS of a stored alarm unless an earlier run queued it.
  void enviaSmsError(const std::string& nombre, tEventoAlarma& alarma);
  // Queues the ERROR SMS of `alarma` (its look-up again before each later
  // attempt when `tipoConsulta` is given): its ERROR queued (its RECOVER
  // due), and the kind noted as announced by this run, when it is queued or
  // held; let go otherwise (SMS off, no number).
  bool enviaError(tEventoAlarma& alarma, const std::string& tipoConsulta = std::string(), time_t desde = 0);
  // The RECOVER SMS of a recovered alarm, once it is due and no ERROR of it
  // is held (the one place it is sent).
  void avanzaRecover(tEventoAlarma& alarma);
  // enviaSMS of `sms.aviso` (its number and prefixed text set here), with
  // what a held ERROR keeps for its insert.
  bool encolaSms(tSmsPendiente sms, bool forzado);
  // With the insert of an ERROR at `hora`, earlier than its row's
  // timeCreacion (the system clock set back since): the row's time comes
  // down to `hora`, so that a later run's look-up finds the order. False
  // when it could not be written (or alarma was skipped in this cycle).
  bool bajaCreacionFila(const tBajaCreacion& baja);
  // Whether the newest ERROR or RECOVER order of the service is an ERROR
  // one queued at or after `desde` (a RECOVER counts whatever its time:
  // the system clock may have been set back since the outage began). The
  // first `retenidas` orders this run holds, not inserted yet, count as
  // newer than any in the table. While ordenSms cannot be read in this
  // cycle it is not read again. With tAviso::error, `horaError` (when
  // given) gets that ERROR's stored timeCreacion (now for one held).
  tAviso smsErrorEnCola(const std::string& nombre, time_t desde, size_t retenidas, time_t* horaError = nullptr);
  tAviso smsErrorEnCola(const std::string& nombre, time_t desde) {
    return smsErrorEnCola(nombre, desde, esperas_.ordenes.size());
  }
  // What the SMS orders decide for an SMS of an outage: due (the outage's
  // ERROR is the newest of its orders), not due, to wait (another program
  // holds the database, or the orders have not been readable for the
  // bound of ordenesDelCorte yet), or unreadable past that bound.
  enum class tDecision { debido, noDebido, espera, sinLectura };
  // smsErrorEnCola for `alarma` since `desde`, its wait for orders that
  // cannot be read bounded by tEsperas::falta; `horaError` as there.
  tDecision decideAviso(tEventoAlarma& alarma, time_t desde, time_t* horaError = nullptr);
  // The ERROR of the outage a continued row holds was queued by an earlier
  // run at `hora` (the order's stored time): the alarm counts as notified
  // then, so its renotification is due a period after that ERROR, not a
  // period after this run's first notification (a run restarted more often
  // than the period would never renotify). The time since it is bounded to
  // [0, period] (tEsperas::transcurridoAcotado): a stored time follows the
  // system clock, which may have been set back or forward since.
  void notificadaPorRunAnterior(tEventoAlarma& alarma, time_t hora);
  // The RECOVER SMS of the closing of a leftover row: decideAviso since the
  // row's creation; not due with SMS off, nor once this run has queued an
  // ERROR of the kind (logged).
  tDecision decideCierre(tEventoAlarma& alarma);
  // The closings whose row is closed and whose RECOVER waits for the orders.
  void decideCierresPendientes();
  std::string textoRecuperacion(const std::string& nombre, const tEventoAlarma& alarma) const;
  // Closes the row an earlier run left open for the service, which was just
  // seen OK (through the list of recoveries).
  void cierraFilaHeredada(const std::string& nombre, const tServicio& servicio);
  // The services of `tipos` were just seen OK with no alarm of theirs on,
  // open or waiting to be stored, after their leftover row was looked at:
  // the newest row of each kind is read (one select for all, one attempt),
  // and one that is open (the status database put back from an older copy
  // taken during an outage) is closed as a leftover row is
  // (cierraFilaHeredada). Not for the kinds the trap sender closes.
  void cierraFilasSinAlarma(const std::vector<std::string>& tipos);
  // Stores the recoveries, each with its SMS, each kind in order up to its
  // first that cannot be completed yet; those of `soloTipo` alone when it is
  // given (a new entry of that kind: the others were tried at the start of
  // the cycle, and a held database costs each kind its attempts once).
  void guardaRecuperaciones(const std::string& soloTipo = std::string());
  // Puts a recovery at the end of the list (the oldest dropped, logged, when
  // the list is full).
  void encolaRecuperacion(std::unique_ptr<tEventoAlarma> alarma);
  // A waiting recovery that will never be written: logged, and its SMS sent
  // as a plain recovery sends them (a leftover row's closing sends none).
  void descartaRecuperacion(tEventoAlarma& alarma, const std::string& motivo);
  // After an alarm of the kind took up row `fila`: the waiting recoveries of
  // the kind that would write into it are dropped (those of that row, and,
  // while it is `abierta`, those without a row, whose first save would take
  // up the newest open row).
  void descartaTomadas(const std::string& nombre, const std::string& fila, bool abierta);
  // A save done, waiting behind a recovery, failed (or skipped: the table
  // did not answer in this cycle), or failed on a lock.
  enum class tGuardado { hecho, enEspera, fallido, bloqueado };
  // The ERROR SMS that waits for its row, after a save of the row gave
  // `guardado`: sent once the row is stored, or without it once its saves
  // have failed (not on a lock) for the bound of filaDelError, counted from
  // its wait behind a recovery of its kind when that began first; true
  // when it was sent (or looked up: enviaSmsError).
  bool errorTrasFila(const std::string& nombre, tEventoAlarma& alarma, tGuardado guardado);
  // The one save of a row (its valorSNMP only with `soloSNMP`): not tried,
  // fallido, while alarma did not answer in this cycle.
  tGuardado guardaEntrada(tEventoAlarma& alarma, bool soloSNMP = false);
  // One recovery: the row taken up (a leftover), its SMS decided and
  // queued, the row stored; false when something must be tried again. A
  // leftover row's closing whose orders cannot be read for kEsperaMaxima
  // seconds stores its row and leaves its RECOVER undecided.
  bool completaRecuperacion(tEventoAlarma& alarma);
  // guardaRecuperaciones for one kind; rows taken up out of turn are added
  // to `tomadas`.
  void guardaRecuperacionesDe(const std::string& tipo, std::vector<std::pair<std::string, std::string>>& tomadas);
  bool recuperacionEnEspera(const std::string& nombre) const;
  // Saves an open alarm (its valorSNMP only with `soloSNMP`); a first save
  // waits while a recovery of its kind is not stored, kEsperaMaxima at most.
  tGuardado guardaAlarma(const std::string& nombre, tEventoAlarma& alarma, bool soloSNMP);
  // Inserts the order; an ERROR's row's time comes down with it (see
  // bajaCreacionFila). False when it must be tried again.
  bool insertaSms(const tSmsPendiente& sms);
  // The open alarm or waiting recovery with that serie; null when none.
  tEventoAlarma* alarmaDeSerie(uint64_t serie);
  void apuntaUltimoSms(time_t t);
  // Advances every wait of the table once (step 2 of the cycle): the
  // recoveries, each kind's in order; the closings whose RECOVER waits for
  // the orders; the open alarms whose ERROR waits (not those notified again
  // in this cycle, whose notification makes the attempt); the SMS orders in
  // their order. `inicioCiclo`: the monotonic reading at the start of the
  // cycle.
  void avanzaEsperas(uint64_t inicioCiclo);
  // The open HARD alarms in name order, from the one in turn while alarma
  // did not answer in the last cycle.
  std::vector<tEventoAlarma*> abiertasEnTurno();
  // Whether the open alarm is notified in this cycle: first time, or the
  // renotification period has passed since its last notification.
  bool notificacionDebida(const tEventoAlarma& alarma, uint64_t inicioCiclo) const;
  void notificaAlarmasHard(uint64_t inicioCiclo);
  void purgaRecuperadas(time_t tiempoCiclo);
  bool servicioFlapping(const std::string& nombre) const;
  std::string conPrefijo(const std::string& texto) const;

  const tTablaCheckers& tabla_;
  std::string modeloUnidad_;
  sqlite* dbModulos_ = nullptr;
  sqlite* dbStatus_ = nullptr;
  sqlite* dbConfiguracion_ = nullptr;
  std::vector<std::unique_ptr<tservicechecker>> checkers_;
  std::map<std::string, std::unique_ptr<tServicio>> servicios_;
  std::map<std::string, std::unique_ptr<tEventoAlarma>> alarmasHard_;
  std::map<std::string, std::unique_ptr<tEventoAlarma>> alarmasSoft_;
  std::string numeroSms_;
  time_t ultimoSms_ = 0;
  int32_t periodoRenotificacion_ = 0;
  bool smsHabilitado_ = false;
  std::map<std::string, bool> serviciosHabilitados_;
  std::string textoInicialSms_;
  // What waits for a later cycle besides the open alarms, what this run
  // knows of each kind, and the settings' re-read.
  tTablaEsperas esperas_;
  // Whether alarma and ordenSms answer in this cycle: every statement of
  // this program on them consults and feeds these.
  tVeredictoTabla alarma_;
  tVeredictoTabla ordenes_;
};

}  // namespace norva
