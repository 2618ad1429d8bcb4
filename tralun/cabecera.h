// The headend object of the main daemon.
//
// tCabecera owns the bus port, both database handles, the factory registry
// and the census of the modules (tCensoModulos: the module object at each bus
// address, made by the factories of registro_modelos.h, and its row). `init` opens everything and loads the modules known from
// table `modulo`; `loop` then runs the supervise cycle until the bus has been
// failing for too long:
//
//   statistics -> vacuum (every 30 cycles) -> supervision broadcast (the
//   highest module address) -> the stored modules, when the census owes
//   their read -> identification when needed -> per address, from the
//   highest down: parameter changes, then one state-machine step -> module
//   clocks and time zone -> firmware orders -> SI tables.
//
// The census (tCensoModulos) says what the cycle may do with the module
// database: everything once the stored rows are known; nothing after the
// broadcast while a hold is waited for; no queued work and no saves while
// the rows are unknown past the wait or for another cause.
//
// The operations are grouped by source file:
//   cabecera_init.cpp        init, module loading, destructor
//   cabecera_bases.cpp       database files replaced under the daemon
//   cabecera_loop.cpp        the supervise loop
//   cabecera_modulos.cpp     discovery and identification
//   censo_modulos.h          the modules by address and their rows in `modulo`:
//                            creation, removal, the stored rows' read
//   cabecera_hora.cpp        unit model, time zone, module clocks
//   cabecera_parametros.cpp  queued parameter changes
//   cabecera_firmware.cpp    firmware orders
//   cabecera_estadisticas.cpp bus statistics
//   cabecera_si.cpp          SI tables: files and their sending to the modules
//   si/cabecera_sdt.cpp      SI tables: module SDTs and network SDTs
//   si/cabecera_nit.cpp      SI tables: the own NIT of one network
//   si/cabecera_archivo_nit.cpp SI tables: the NIT files of all networks
//   si/cabecera_tablas_si.cpp the SI pass
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/operaciones.h"
#include "db/sqlite2.h"
#include "libtralun/tralun.h"
#include "tralun/censo_modulos.h"
#include "tralun/devolucion_tomadas.h"
#include "tralun/estadisticas_tralun.h"
#include "tralun/fabricas.h"
#include "tralun/instante.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/registro_modelos.h"
#include "tralun/si/archivo_si.h"
#include "tralun/si/buffer_nit.h"
#include "tralun/si/nit.h"
#include "zeltimezone/zeltimezone.h"

namespace norvadb {
class tOrdenActfirmware;
class tRedes;
}

namespace norva_modules {

// The tables the daemon uses in the module and configuration databases.
extern const std::vector<std::string> kTablasModulos;
extern const std::vector<std::string> kTablasConfig;

// Highest module address the headend serves.
constexpr int kMaxModulos = 1024;
// Module walks after an identification pass whose saves share commits.
constexpr int kPasosArranque = 4;
// Unit model with the single-module special cases, and the value that means
// "not known yet".
constexpr const char* kModeloKRO310 = "KRO-310";
constexpr const char* kModeloDesconocido = "KRO-XXX";

// What the headend is doing (diagnostics).
enum : int32_t { kActividadSupervision = 0, kActividadIdentificacion = 1, kActividadHora = 7 };

// Locals of the supervise loop, kept from one cycle to the next.
struct tEstadoLoop {
  int ciclos = 0;              // cycles since the last vacuum
  int modulosBus = -1;         // answer of the last supervision broadcast; -1 until one is answered
  int sinRespuesta = 0;        // consecutive broadcasts without answer
  tInstante ultimaSupervision;  // never marked: the first broadcast is due at once
  int periodoSI = 30;          // seconds between SI regenerations
  tInstante ultimoSI;          // never marked: the first SI pass is due at once
  int erroresPaso = 0;         // consecutive failed state-machine steps
  // The loop started with the configuration database path bad: the unit
  // model is read at each cycle once a valid file is back, until known.
  bool modeloPendiente = false;
};

class tCabecera {
 public:
  using tCreaFabricas = std::function<tListaFabricas()>;

  // `creaFabricas` makes the model factories; the daemon's own table by
  // default.
  explicit tCabecera(tCreaFabricas creaFabricas = creaFabricasModelos);
  // Drops every module object without deleting anything (the next start's
  // identification decides on the rows), then closes the port and the
  // databases.
  ~tCabecera();
  tCabecera(const tCabecera&) = delete;
  tCabecera& operator=(const tCabecera&) = delete;

  // ---- Start-up (init) ----------------------------------------------------
  // Opens both databases and the bus device, registers the factories, loads
  // the known modules and reads the time zone. False (with a log line) when a
  // database or the device does not open.
  bool init(const std::string& dispositivo, const std::string& moduloDbPath, const std::string& configDbPath,
            int periodoEstadisticas, const std::string& ficheroEstadisticas, int retencionEstadisticas,
            int sleepTimeMs, bool trazaBus, const std::string& pcapLog);
  // One module object per row of table `modulo` (addresses 1..kMaxModulos),
  // when the census owes the read of the stored modules and it is due
  // (tCensoModulos::leeFilas, carga): the map is sized by the highest, and
  // the next identification pass decides. Always true.
  bool cargaModulosBaseDatos();
  // The modules by address, what is known of their rows in table `modulo`,
  // and the removals still owed.
  const tCensoModulos& getCenso() const { return censo_; }

  // ---- Supervise loop -----------------------------------------------------
  // Runs until more than ten bad statistics periods; returns 0.
  int loop();
  // What loop() does before its first cycle: waits for the unit model
  // while the configuration database is at its path.
  void iniciaLoop(tEstadoLoop& e);
  // One cycle; true when the loop must end.
  bool cicloLoop(tEstadoLoop& e);

  // ---- Discovery and identification -----------------------------------------
  // The module objects are the census's; these put, remove and size them
  // through it.
  int entraModoSupervision(mensaje* respuesta);
  int pideIdentificacionModulo(int direccion, int tipoTrama, mensaje* respuesta);
  bool loopIdentificacionModulos();
  bool setIdentificacionModulo(int direccion, mensaje* respuesta);
  bool anyadeModulo(int direccion, int tipo, int subModelo);
  void eliminaModulo(int direccion, bool borraEntrada);
  void ajustaNumeroModulos();

  // ---- Unit model, clock and time zone --------------------------------------
  void cargaModeloLector();
  void cargaZonaHoraria();
  bool sincronizaHora();

  // ---- Queued parameter changes and firmware orders --------------------------
  // One pass over the pending rows for every module; false when a step failed.
  bool loopEnvioParametrosModulos();
  bool loopEnvioFirmwareModulos();
  bool procesaOrdenFirmware(norvadb::tOrdenActfirmware* orden);

  // ---- Bus statistics ---------------------------------------------------------
  bool grabaEstadisticasEnviosTralun();

  // ---- Factories and SI -------------------------------------------------------
  bool registraFactoriasPlugIn(tRegistroFabricas& registro);
  // One SI pass over the output networks of table redes: module SDTs,
  // network SDTs, own NITs, then the NIT files. False when there was no
  // network or the pass was cut short by a failed module SDT refresh.
  bool generarTablasSi();

  // ---- SI files and their sending (cabecera_si.cpp) ---------------------------
  // Writes the SI file of `numero` when `escribeArchivo` (kind 0 NIT, 1 SDT)
  // and offers the image to the network's modules; the first that asks for
  // it broadcasts it to all.
  void generarArchivoSI(int tipo, int tam, const unsigned char* imagen, unsigned int numero, bool escribeArchivo);
  // The highest address whose module takes SI, belongs to network `numero`
  // and asks for the table of `resumen`; 0 when none.
  int compruebaEnvioTabla(const unsigned char* resumen, unsigned int numero);
  // Broadcast transfer (type 1) of the image through the module at
  // `direccion`; 1 sent, 0 not.
  int transfiereTablaModulo(const unsigned char* imagen, int tam, int direccion);
  // Reads a module's own NIT (kind 1, the module holding network p1) or SDT
  // (kind 2, `modulo`) into `buffer` (kTamBufferInformacion bytes); the byte
  // count, or -1.
  int leeTablaModulo(int tipo, unsigned char* buffer, int p1, int p2, int p3, tModuloCabecera* modulo);

  // ---- SDTs (si/cabecera_sdt.cpp) ----------------------------------------------
  // Rebuilds the output SDT of the module at `direccion` into sdtsModulo
  // (and its service list into serviciosModulo when `autoServiceList`);
  // false when its input SDT was not obtained in three reads.
  bool actualizaSDTModulo(int direccion, tModuloCabecera* modulo, int autoServiceList);
  // Assembles the SDT file of network `numero` from the modules' SDTs in the
  // order of `direcciones` (`total` bytes in all) and offers it. With
  // `regenerar`, `*version` comes in as the candidate and goes out as the
  // version the network's SDT carries.
  void generarSDTred(const std::vector<int>& direcciones, int total, unsigned int numero, uint32_t* version,
                     bool regenerar);

  // ---- NITs (si/cabecera_nit.cpp, si/cabecera_archivo_nit.cpp) ----------------
  // Builds the own NIT of the network of `fila` (NIT mode 2) into nitsRed
  // and records its version in the row: the version moves only when the NIT
  // differs from the one in the network's stored NIT file.
  void generarNITred(norvadb::tRedes& fila);
  // One transport-stream record per SI module of network `nid`, by address.
  void leeDatosModulosNIT(tMapaTS& mapa, int nid);
  // Tells each module of the map its duplicate mark.
  void datosModuloNIT(const tMapaTS& mapa);
  // Refreshes the NITs of input networks and list files of the flagged
  // networks, then writes and offers the NIT file of every network: the
  // flagged mode-2 networks get a new composite file, the others have their
  // stored file offered again. Reads table redes itself, so it sees every
  // row written since the pass read it.
  void generarArchivoNIT();
  // What the row of network `nid` refused to store (the NIT and SDT
  // versions its tables went out with, its NIT update flag set) stands in
  // for the row's values (`fila` takes it) and is written now; once written
  // it is no longer kept.
  void escribeVersionesDebidas(norvadb::tRedes& fila, int nid);
  // After an update of the row of network `nid`: written, nothing is owed
  // any longer; refused, its modified versions (and its NIT update flag when
  // set) are kept as owed, so the next table built never goes out under a
  // version already used and the flagged NIT file is still composed.
  void anotaVersionesDebidas(const norvadb::tRedes& fila, int nid, bool escrita);
  // The NIT version of network `nid` as the NIT last built went out: the
  // owed one, or `guardada` (the row's) when none is owed.
  long long versionNITEnVigor(int nid, long long guardada) const;
  // Whether the NIT update flag of network `nid` was set and its write
  // refused; forgotten once the file is composed or the flag stored.
  bool marcaNITDebida(int nid) const;
  void olvidaMarcaNITDebida(int nid);

  // SI stores and the last offer.
  tAlmacenSI& getNitsRed() { return nitsRed_; }
  tAlmacenSI& getNitsEntrada() { return nitsEntrada_; }
  tAlmacenSI& getNitsArchivo() { return nitsArchivo_; }
  tAlmacenSI& getSdtsModulo() { return sdtsModulo_; }
  tAlmacenSI& getServiciosModulo() { return serviciosModulo_; }
  const tResumenTabla& getResumenTabla() const { return resumenTabla_; }
  int getModuloTablaSI() const { return moduloTablaSI_; }
  int getIntentosSDT() const { return intentosSDT_; }

  // ---- State, for the modules, the SI generation and tests ---------------------
  int getNumModulos() const { return numModulos_; }
  void setNumModulos(int n) { numModulos_ = n; }
  // The module object at `direccion`, or null.
  tModuloCabecera* getModulo(int direccion) const;
  const tCensoModulos::tModulos& getModulos() const { return censo_.modulos(); }
  sqlite* getModuloDb() const { return moduloDb_; }
  sqlite* getConfigDb() const { return configDb_; }
  tPuertoTralun* getPuerto() { return &puerto_; }
  const std::string& getModeloLector() const { return modeloLector_; }
  bool getReidentificar() const { return reidentificar_; }
  void setReidentificar(bool r) { reidentificar_ = r; }
  int32_t getActividad() const { return actividad_; }
  const std::string& getNombreZona() const { return nombreZona_; }
  uint8_t getSubzona() const { return subzona_; }
  bool getZonaCambiada() const { return zonaCambiada_; }
  const norva::tzeltimezone& getZona() const { return zona_; }
  uint32_t getPeriodosMalos() const { return periodosMalos_; }
  uint32_t getPeriodosAutodir() const { return periodosAutodir_; }
  int getPeriodoEstadisticas() const { return periodoEstadisticas_; }
  const tRegistroFabricas& getRegistro() const { return registro_; }
  // Module visits of the parameter passes so far (diagnostics).
  uint64_t getVisitasParametros() const { return visitasParametros_; }

 public:
  // Compares each database path with the file its handle is open on (at
  // the start of each cycle and before each parameter pass of the module
  // walk). When another file stands there, the handle is closed and that
  // file opened if it is a database with any of the daemon's tables (those
  // it lacks named once, as at start); a file that cannot be judged because
  // another program holds it is judged again at the next looks. While
  // nothing valid stands there the handle stays closed (null). Then tries
  // the give-back of the changes left taken in the module database file,
  // when owed (tDevolucionTomadas).
  // True when the module database was reopened.
  bool vigilaBasesDatos();
  // Both databases open on the files at their paths.
  bool basesEnSuSitio() const { return moduloDb_ != nullptr && configDb_ != nullptr; }
  // Changes may be taken from the module database: it is in place, the
  // changes its file had left taken are pending again (or the wait for that
  // is over), and the census knows the modules' stored rows. Which address
  // may take its queued rows is the census's alone to say
  // (tCensoModulos::moduloParaCola): a change queued for a module that left
  // its address must not reach the one that came.
  bool cambiosDisponibles() const {
    return moduloDb_ != nullptr && devolucion_.permiteTomar() && censo_.filasConocidas();
  }

 private:
  // Reads codtimezone and subtimezone; true when the zone changed.
  bool leeZonaHoraria();
  // The parameter pass over the addresses of `candidatos` (all addresses
  // when null) and of the pending rows.
  bool pasoParametros(const std::set<int>* candidatos);
  // The step of the loop for the module addresses (parameter changes and
  // state-machine steps).
  void pasoModulos(tEstadoLoop& e);
  void cierra();
  // Tries the give-back of the changes left taken in the module database
  // when owed (tDevolucionTomadas).
  void devuelveTomadas();

  tCreaFabricas creaFabricas_;

  tPuertoTralun puerto_;
  std::string dispositivo_;
  int32_t reservado_ = 0;
  int numModulos_ = 0;
  tListaFabricas fabricas_;
  tRegistroFabricas registro_;
  int32_t actividad_ = kActividadSupervision;
  bool reidentificar_ = true;
  // Module walks left after an identification pass whose module saves share
  // transactions (tLoteGuardado): start-up, when every module saves its
  // first reads; it ends early at a walk in which no module saved.
  int pasosTrasIdentificacion_ = 0;
  std::string moduloDbPath_;
  std::string configDbPath_;
  sqlite* moduloDb_ = nullptr;
  sqlite* configDb_ = nullptr;
  // What stands at a database path (device and inode of a file or folder).
  struct tFicheroBase {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    bool conocido = false;  // false: nothing stands there
    bool operator==(const tFicheroBase& o) const {
      return conocido == o.conocido && (!conocido || (dispositivo == o.dispositivo && nodo == o.nodo));
    }
  };
  // One database file watched at its path.
  struct tBaseVigilada {
    tFicheroBase abierto;  // the file the handle is open on
    // What stood at the path right before init opened it: the first look
    // takes the handle as open on the file at the path only when that is
    // still there (another renamed over it meanwhile is taken up instead).
    tFicheroBase alAbrir;
    // What was last named in a log line as missing or not a database; a
    // thing is named once until something else stands at the path.
    tFicheroBase nombrado;
    bool hayNombrado = false;
    // A file at the path that could not be judged because another program
    // holds it: which, and since when (monotonic seconds). Past the census's
    // wait the module database takes it up unjudged (`sinJuzgar`) and judges
    // it once the hold ends; so does init a file held as it starts. Nothing
    // is written to a file not judged yet.
    tFicheroBase retenida;
    uint64_t retenidaDesde = 0;
    bool sinJuzgar = false;
  };
  tBaseVigilada vigiladaModuloDb_;
  tBaseVigilada vigiladaConfigDb_;
  // Init's open of the database at `path`, judged before anything is
  // written to it: null with `fallo` set (and the critical line) when no
  // database opens there; null without it, the path bad from the start, when
  // the file holds none of `tablas` (a journal beside it left alone); a file
  // held by another program whose tables cannot be listed otherwise is
  // opened unjudged (`v.sinJuzgar`) and judged at the first look once let go.
  // The tables it lacks are named once. Records in `v.alAbrir` what stood at
  // the path before the open.
  sqlite* abreAlArrancar(const std::string& path, const std::vector<std::string>& tablas, tBaseVigilada& v,
                         bool& fallo);
  // Statements may be written to the module database: a file stands at its
  // path, judged one of the daemon's, and not held past the census's wait.
  bool moduloEscribible() const {
    return moduloDb_ != nullptr && !vigiladaModuloDb_.sinJuzgar && !censo_.retenidaSinEspera();
  }
  // The give-back of the changes left taken in the module database file
  // taken up last.
  tDevolucionTomadas devolucion_;
  // The modules by address and their rows in `modulo`: their read, and the
  // removals owed.
  tCensoModulos censo_;

  // Bus statistics.
  std::string ficheroEstadisticas_;
  tInstante ultimaEstadistica_;  // never marked: the first period is recorded at once
  int periodoEstadisticas_ = 60;
  int retencionEstadisticas_ = 7200;
  tTotalesBus totalesPrevios_;
  int32_t sleepTimeMicros_ = 0;  // kept; no step waits on it
  uint32_t periodosAutodir_ = 0;

  // Time zone.
  norva::tzeltimezone zona_;
  std::string nombreZona_ = "ESP";
  uint8_t subzona_ = 1;
  bool zonaCambiada_ = false;

  std::string modeloLector_ = kModeloDesconocido;
  uint32_t periodosMalos_ = 0;

  // The last result of the pending-changes select of the parameter passes.
  norvadb::tConsultaGuardada pendientesGuardados_;

  uint64_t visitasParametros_ = 0;

  // SI generation: per-network and per-module byte stores, the failed
  // module SDT refreshes, and the last table offered to the modules.
  tAlmacenSI nitsRed_;
  tAlmacenSI nitsEntrada_;
  tAlmacenSI nitsArchivo_;
  tAlmacenSI sdtsModulo_;
  tAlmacenSI serviciosModulo_;
  int intentosSDT_ = 0;
  // By NID: versions a network's tables went out with, and a NIT update
  // flag set, whose write its row refused. Kept in memory only: a kill
  // before they are written loses them.
  struct tVersionesDebidas {
    std::optional<int> nit;
    std::optional<int> sdt;
    bool marcaNIT = false;
  };
  std::map<int, tVersionesDebidas> versionesDebidas_;
  tResumenTabla resumenTabla_{};
  int moduloTablaSI_ = 0;
};

}  // namespace norva_modules
