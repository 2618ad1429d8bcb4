// The state of the SNMP trap sender: the thirteen trap descriptors, the
// value table their command lines show, the SNMP settings, the detail
// rotation of the module alarms and the trap programs left running by a
// reset descriptor. One instance lives for the whole run.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "db/tAlarma.h"
#include "trapcast/reloj_traps.h"

namespace norva {

constexpr const char* kNoDisponible = "not available";

// Entries of the value table (valoresTrap).
enum tEntradaValor : int {
  kComunidad = 0,
  kManager = 1,
  kModeloUnidad = 2,
  kIdentificador = 3,
  kLocalizacion = 4,
  kTemperaturaAlarma = 5,
  kMapaSync = 6,
  kMapaNivel = 7,
  kMapaModulos = 8,
  kModeloDetalle = 9,
  kAlarmasDetalle = 10,
  kNumeroSerie = 18,
  kVersionSoftware = 21,
  kUptime = 22,
  kProgramaTrap = 23,
  kVersionKernel = 24,
  kTemperaturaDetector = 25,
  kEntradasValores = 27,
};
using tValoresTrap = std::array<std::string, kEntradasValores>;

// Descriptor indexes, in the table's fixed order.
enum tIndiceTrap : int {
  kNummodulos = 0,
  kTralunstats = 1,
  kSyncadquired = 2,
  kNivelsalida = 3,
  kModulealarm = 4,
  kModulealarmDetalle = 5,
  kTemperatura = 6,
  kColdStart = 7,
  kWarmStart = 8,
  kHeartbeat = 9,
  kSvc = 10,
  kCam = 11,
  kBer = 12,
  kNumTraps = 13,
};

// Descriptor flags.
enum : uint16_t {
  kActivo = 0x01,
  kEnviarYa = 0x02,
  kModoAck = 0x04,
  kCondicionError = 0x08,
  kSerieAbierta = 0x10,
  kCambioPendiente = 0x20,
  kArmado = 0x40,
  kInutilizable = 0x80,
  // Beside those: what was reported of its alarm is not known, and the first
  // read of its alarma row decides (informe_incierto.h).
  kInformeIncierto = 0x100,
  // With kInformeIncierto: its ON is known to have been reported (its OFF
  // is owed), so the first read decides an OFF even without a row.
  kEncendidoInformado = 0x200,
  // A recovery's series opened and its trap program not started since: the
  // OFF is owed for the row the descriptor follows, and a newer row of its
  // kind waits for it (alarma_informada.h).
  kRecuperacionPorEnviar = 0x400,
  // An outage's series opened and its trap program not started since (due
  // at a kill, or waiting for the time between sends): the end of that
  // outage waits for the ON to start (estado_traps.cpp).
  kEncendidoPorEnviar = 0x800,
};

enum : uint8_t { kEstadoError = 1, kEstadoNormal = 2 };
enum : uint8_t { kNadaInformado = 0, kErrorInformado = 1, kRecuperacionInformada = 2 };
enum : uint16_t { kSinLanzar = 0, kLanzadoBien = 1, kLanzadoMal = 2, kEnMarcha = 3 };

// One slot of a trap command line: a fixed text, or (entrada >= 0) the text
// that value entry holds when the program is started.
struct tRanura {
  std::string texto;
  int entrada = -1;
};

struct tDescriptorTrap {
  uint16_t flags = 0;
  uint8_t estado = kEstadoNormal;
  uint8_t estadoInformado = kNadaInformado;
  int32_t pid = 0;
  uint16_t estadoLanzamiento = kSinLanzar;
  uint16_t enviosRestantes = 0;
  // Times of the sender's own clock (tTraps::reloj); 0 is never.
  time_t ultimoEnvio = 0;
  time_t cambioEstado = 0;
  // The id of the open alarma row whose outage its state follows; "" when
  // not known (alarma_informada.h). For heartbeat and svc, the row (id,
  // creation time and texts) whose notification its state stands for
  // (alarmas_traps.cpp).
  std::string filaAlarma;
  std::vector<tRanura> argumentos;  // the terminator is implied

  bool tiene(uint16_t f) const { return (flags & f) != 0; }
  void pon(uint16_t f) { flags = uint16_t(flags | f); }
  void quita(uint16_t f) { flags = uint16_t(flags & ~f); }
};

// The settings read from the configuration database.
struct tConfiguracionSNMP {
  uint16_t umbral = 0;
  uint16_t numeroEnvios = 0;
  uint16_t tiempoEntreEnvios = 0;
  uint16_t ventanaReintentos = 0;
  uint16_t intervaloEstado = 0;
  bool continuo = false;
  std::vector<int> modulosExtendidos;  // addresses, in list order
};

// Where the one-by-one notification of modules in alarm stands.
struct tRotacionDetalle {
  int cursor = 1;  // 1-based position in the extended module list
  int marca = 0;   // position of the last module whose detail was queued
  // Cursor and mark as they stood before the pass that queued that detail:
  // from them the same pick is made again (see persistencia.h).
  int cursorPrevio = 1;
  int marcaPrevia = 0;
  std::string valorSNMPAnterior;
  std::string direccion;  // address of the module in detail, decimal
};

// A heartbeat or svc row to close: its idAlarma and kind, and its creation
// time and texts as read, which the close matches together (the row read,
// never another one given its id since), and the timeRecover it writes.
struct tCierrePendiente {
  std::string id;
  std::string tipo;
  norvadb::tAlarma::tIdentidad leida;
  std::string cuando;
};

struct tTraps {
  std::array<tDescriptorTrap, kNumTraps> d;
  tValoresTrap valores;
  tConfiguracionSNMP conf;
  tRotacionDetalle rotacion;
  // Previous module bitmaps of syncadquired, nivelsalida and modulealarm.
  std::array<std::string, 3> mapasAnteriores;
  // An svc row was read in this run, so the svc command line holds its
  // services: an svc notification restored due from the saved state waits
  // for it rather than go out without them (lanzador.h).
  bool serviciosLeidos = false;
  // The valorSNMP text whose services the svc command line holds (the svc
  // row last read), saved with the state: a restored svc notification
  // whose row is no longer the newest one goes out with its own row's
  // services, not with the newer row's (alarmas_traps.cpp).
  std::string valorServicios;
  // The heartbeat and svc rows to close once the pass that marked them has
  // saved its state, each once; a close whose write failed stays for the
  // next pass (alarmas_traps.h).
  std::vector<tCierrePendiente> cierresPendientes;
  // Trap programs still running for a descriptor that was reset since.
  std::vector<int> huerfanos;
  // What an earlier run of this boot had sent (see persistencia.h), kept
  // until the first configuration read; empty when there is none.
  std::string enviadoAntes;
  // A re-read asked by SNMP_actualizado (already put back to "0") whose read
  // failed: the next configuration read is made for it.
  bool relecturaPedida = false;
  // That failed read was one made again only for a refused reset (below):
  // the read made for it compares with the settings in force as well.
  bool relecturaRepetida = false;
  // The write putting SNMP_actualizado back to "0" was refused, so the flag
  // still reads "1": the re-reads it keeps asking are made only for that
  // refusal once the first went through (configuracion_snmp.h).
  bool reseteoRechazado = false;
  // The settings of the last read that went through: each row of a key the
  // read takes, name and value in table order.
  std::string ajustesEnVigor;
  // Unit model (siglevelctl_modelolector); "KRO-XXX" until it is read.
  std::string modeloUnidad = "KRO-XXX";
  // The model's read failed past its attempts (the database held, the table
  // missing or damaged): it is read again, and the settings (whose
  // identifier and trap program depend on the model) wait for it.
  bool modeloPendiente = false;
  // The clock of the descriptors' times (ultimoEnvio, cambioEstado).
  tRelojTraps reloj;
};

}  // namespace norva
