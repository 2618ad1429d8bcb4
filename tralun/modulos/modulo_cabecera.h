// Base class of every module object of the main daemon.
//
// One object exists per module found on the module bus. The headend core
// (tCabecera) creates it through the factory of the module's type code, steps
// it and deletes it when the module goes away. The base class carries what
// all modules share: bus address and type code, the state of the per-module
// state machine, the module's `modulo` row and its variables, the pending
// parameter changes and orders, the request primitives of the module bus and
// the storage of all of it in the module database. Model classes derive from
// it and supply the model-specific work through the 51 virtual operations
// declared below in slot order.
//
// Argument bindings chosen for the operations that the model families and
// the headend core call (one binding each, kept everywhere):
//  - Requests, reads, transfers and orders take the bus port first
//    (tPuertoTralun*), as every libtralun call does; the object keeps its own
//    port in `puerto` as well, which the models use where no port is passed.
//  - enviaParametrosModificados(owner, module DB, configuration DB).
//  - actualizaFirmwareModulo(module DB, owner, order row, payload,
//    payload length, firmware header text, image path): the header text is the
//    four header lines of the firmware file, newlines included.
//  - The order senders enviaResetSoft / enviaResetCam / enviaLedOnOff(port).
//  - getFechaHoraModuloEspecial(owner, zone code text or null,
//    sub-zone index); the model keeps the time-zone data it received through
//    setZonaHorariaModulo().
//  - leeYProcesaInformacion(port, type word) and leeInformacionTipo1(port,
//    buffer).
//  - The output and SI operations (getFrecuencia ... getEnvioMapaCanales)
//    carry the names under which the SI generation and the
//    transmodulator family use them;
//    the neutral names of the same operations are kept as inline aliases at the
//    end of the class.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"
#include "libtralun/tralun.h"
#include "tralun/instante.h"
#include "tralun/modulos/cierre_cambios.h"
#include "tralun/modulos/filas_modulo.h"
#include "tralun/modulos/lista_variables.h"

namespace norva_modules {

class tCabecera;

// States of the module state machine.
enum : int32_t {
  kEstadoInactivo = 0,
  kEstadoLeeEstado = 1,
  kEstadoLeeAlarmas = 2,
  kEstadoLeeConfiguracion = 3,
  kEstadoMapeoCanales = 4,
  kEstadoInfoPrograma = 5,
  kEstadoEspecial = 6,
  kEstadoEnvio = 7,
  kEstadoServicios = 8,
};

// Size of the buffer of an information read.
constexpr unsigned int kTamBufferInformacion = 10240;

// One output service of a module's channel map.
struct tCanalMapeado {
  int32_t LCN = 0;
  int32_t fk_identificadorOSID = 0;  // SID of the input service (0: none)
  int32_t SID = 0;                   // output SID, the key of the map
  uint8_t Status = 0;
  char Audio[4] = {0, 0, 0, 0};      // up to 3 characters, zero-terminated
  int32_t PMT = 0;
  std::set<unsigned int> BlockedPIDs;
};
// Channel map: output SID to output service, in ascending SID order.
using tMapaCanales = std::map<int, tCanalMapeado>;

// A pending parameter change: a copy of its `variableModuloModif` row.
struct tCambioPendiente {
  norvadb::tVariableModuloModif fila;
  bool hecho = false;     // finished, waits to be purged
  bool retenido = false;  // held back (nothing sets it today)
  // Handed to the model in a send cycle whose end did not judge it (a
  // confirmation before it in the list ended that pass): already sent, it
  // waits for the next cycle's end without being handed over again.
  bool entregado = false;
  int32_t intentos = 0;   // unconfirmed send cycles so far
};

// What a module reports of the NIT of one network it receives.
struct tResumenNIT {
  uint16_t networkId = 0;
  uint8_t version = 0;  // version_number, 0..31
};

class tModuloCabecera {
 public:
  tModuloCabecera(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  tModuloCabecera(const tModuloCabecera&) = delete;
  tModuloCabecera& operator=(const tModuloCabecera&) = delete;

  // ---- Virtual operations, in slot order -------------------------------
  // Slots 0, 1: destructors. Free what the object owns; the module's
  // database rows are left alone (see borraModuloBaseDatos).
  virtual ~tModuloCabecera();
  // 2: true when the identification answer describes this module.
  virtual bool esMismaIdentificacion(mensaje* respuesta) = 0;
  // 3: loads the identification answer into the object.
  virtual bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) = 0;
  // 4: loads the model fields from a `modulo` row.
  virtual void cargaConfiguracionBD(norvadb::tModulo* fila) = 0;
  // 5: sends the pending changes; 1 when every change was sent.
  virtual int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) = 0;
  // 6: firmware update of the module; 1 when done.
  virtual int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner,
                                      norvadb::tOrdenActfirmware* orden,
                                      const unsigned char* datos, unsigned int longitud,
                                      const std::string& cabecera, const std::string& path) = 0;
  // 7 to 13: output parameters for the NIT (0 by default).
  virtual int32_t getFrecuencia() { return 0; }
  virtual int32_t getModulacion() { return 0; }
  virtual int32_t getSymbolRate() { return 0; }
  virtual int32_t getTSID() { return 0; }
  virtual int32_t getONID() { return 0; }
  virtual int32_t getNID() { return 0; }
  virtual int32_t getParametrosDVBT() { return 0; }
  // 14, 15: the channel map, read in place (valid until the module changes
  // it; callers copy what they keep).
  virtual const tMapaCanales& getMapaCanales() { return mapaCanales; }
  virtual const tMapaCanales& getMapaServicios() { return mapaCanales; }
  // 16 to 23: SI and headend-control settings (neutral by default).
  virtual int32_t getInfoSalida6() { return 0; }
  virtual int32_t getModoSDT() { return 0; }
  virtual void setMarcaTS(int32_t /*marca*/) {}
  virtual int32_t headendControl(tCabecera* /*owner*/, const unsigned char* /*resumen*/) { return 0; }
  virtual bool admiteTablasSI() { return false; }
  virtual bool getRegenerarSDT() { return false; }
  virtual void setRegenerarSDT(bool /*regenerar*/) {}
  virtual bool getEnvioMapaCanales() { return false; }
  // 24: model-defined.
  virtual void procesaModeloEspecifico() = 0;
  // 25: takes one queued change. RESET_SOFT, RESET_CAM and LED_ON_OFF become
  // pending orders; any other name goes to cargaVariableModificadaPlugin.
  // True when taken.
  virtual bool cargaOrden(const std::string& nombre, const std::string& valor);
  // 26: true when the model knows the variable and stored the new value.
  virtual bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) = 0;
  // 27, 28: command codes of the reset orders, 0 = not supported.
  virtual int getCodigoResetSoft() = 0;
  virtual int getCodigoResetCam() { return 0; }
  // 29: true when the module may leave the special state for `estado`.
  virtual bool puedeSalirEstadoEspecial(int /*estado*/) { return true; }
  // 30: takes the status answer.
  virtual bool cargaEstado(mensaje* respuesta, sqlite* configDb) = 0;
  // 31 to 34: which program-information reads are wanted.
  virtual bool compruebaTemporizadorEstado() { return infoProgramaPendiente; }
  virtual bool tieneInfoAudios() { return infoAudiosPendiente; }
  virtual bool tieneInfoSubtitulos() { return infoSubtitulosPendiente; }
  virtual bool tieneAutoIdioma() { return infoAutoIdiomaPendiente; }
  // 35, 36: channel-mapping step.
  virtual bool esperaMapeoCanales() { return false; }
  virtual bool compruebaMapeoCanales() { return canalesPendientes; }
  // 37: services step; result not used by the state machine.
  virtual int needsCargaServicios(tCabecera* /*owner*/, sqlite* /*moduloDb*/, sqlite* /*configDb*/) {
    return serviciosPendientes;
  }
  // 38: true when the configuration must be read now.
  virtual bool compruebaCaducidad() { return configuracionPendiente; }
  // 39 to 41: take the configuration answer, the alarm answer and the bytes
  // of an information read (type word, buffer, number of bytes received).
  virtual bool cargaConfiguracion(mensaje* respuesta) = 0;
  virtual bool cargaAlarmas(mensaje* respuesta) = 0;
  virtual bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) = 0;
  // 42: language list; true on success.
  virtual bool getListaIdiomas() { return true; }
  // 43: diagnostics.
  virtual void muestraVersion() {}
  // 44: channel-mapping exchange: 1 complete, 2 not ready yet, 0 failed.
  virtual int32_t channel_mapping_sky(tCabecera* /*owner*/, sqlite* /*moduloDb*/, int /*direccion*/) {
    return 0;
  }
  // 45: country check with the value of configuration key codtimezone.
  virtual int32_t compruebaPais(tCabecera* /*owner*/, const std::string& /*codtimezone*/) { return 0; }
  // 46: one step of the model's special dialogue: 1 success, 0 failure.
  virtual int enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  // 47: module clock in epoch seconds (below 1: no clock).
  virtual long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) = 0;
  // 48 to 50: configuration hooks of the transmodulator family.
  virtual void cargarConfiguracionNIT(tCabecera* /*owner*/, sqlite* /*configDb*/) {}
  virtual void generaVariablesModificadas(sqlite* /*moduloDb*/) {}
  virtual bool compruebaCambioConfiguracion() { return false; }

  // ---- State ------------------------------------------------------------
  // Sets the state; leaving the special state needs the consent of
  // puedeSalirEstadoEspecial.
  void setStatus(int estado);
  // One step of the state machine: 1 when the step succeeded, 0 when it
  // failed; the module stays in the state the step left.
  int enviaSiguienteMensaje(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  // After new changes were taken: true while a change or an order waits to
  // be sent, or a change sent waits for its judgement; moves the module to
  // the special or the send state (a judgement alone: the send state).
  bool compruebaVariablesModificadas();
  int getStatus() const { return status; }
  void marcaNoGuardado() { guardado = false; }
  // Removes and frees the finished entries of the send list; returns 1.
  int purgaListaEnvio();

  // ---- Bus requests -----------------------------------------------------
  // Payload-less request of frame type `tipoTrama` (0 status, 1 configuration,
  // 2 alarms, 4 identification) to `direccion`, in normal mode. Returns the
  // result of the exchange (1 = answered).
  int enviaPeticion(tPuertoTralun* puerto, int direccion, int tipoTrama, mensaje* respuesta);
  // Multi-frame information read into `buffer`, which holds
  // kTamBufferInformacion bytes. `tipo`: information type in bits 0-7, a
  // parameter in bits 8-15. Returns 1 when the read ended with a "last"
  // answer; `cuenta` receives the number of bytes stored.
  int leeInformacion(tPuertoTralun* puerto, int tipo, unsigned char* buffer,
                     unsigned int* cuenta = nullptr);
  // Information read handed to cargaInfoTotal; 1 when the read succeeded.
  int leeYProcesaInformacion(tPuertoTralun* puerto, int tipo);
  // Information read with the request parameters of type 12.
  int leeInformacionEspecial(tPuertoTralun* puerto, int tipo, uint8_t p1, unsigned char* buffer,
                             unsigned int* cuenta, uint16_t p2, uint16_t p3, uint16_t p4);
  // Byte count of information type 1 (0 when the read failed).
  int leeInformacionTipo1(tPuertoTralun* puerto, unsigned char* buffer);
  // Block read whose first answer announces the total size. On success
  // `*datos` (size `*tam`) and `*primeraParte` (size `tamPrimeraParte`) are
  // malloc'ed areas that the caller frees (also when the read fails after
  // they were handed out). Returns 1 or 0.
  int leeBloqueConTamanyo(tPuertoTralun* puerto, int tipo, unsigned char** datos, unsigned int* tam,
                          unsigned char** primeraParte, unsigned int tamPrimeraParte);
  // Services step: runs needsCargaServicios and returns 1.
  int procesarStatusPendienteServicios(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  // Statistics snapshot with the bus library's per-module totals.
  void actualizaEstadisticasEnvio(unsigned long enviados, unsigned long fallidos);

  // ---- Text helpers -----------------------------------------------------
  static void formatValor(unsigned char base, unsigned char* buffer, unsigned int valor,
                          unsigned char ancho, unsigned char decimales, unsigned char relleno);
  static std::string escapaXML(const std::string& texto);
  static std::string strrepl(const std::string& texto, const std::string& buscar,
                             const std::string& reemplazo);
  static std::string uneNumeros(const std::set<unsigned int>& numeros, char separador);
  static std::set<unsigned int> leeListaNumeros(const std::string& texto, char separador);
  static void divideEnLineas(const std::string& texto, char separador, std::set<unsigned int>& numeros) {
    std::set<unsigned int> leidos = leeListaNumeros(texto, separador);
    numeros.insert(leidos.begin(), leidos.end());
  }
  static void tokeniza(const std::string& texto, std::vector<std::string>& tokens,
                       const std::string& separadores);

  // ---- Module variables -------------------------------------------------
  void setValorVariable(const std::string& id, const std::string& valor, const char* alias = nullptr);
  void setValorVariable(const std::string& id, const char* valor, const char* alias = nullptr);
  void setValorVariable(const std::string& id, const unsigned char* bytes, unsigned int longitud,
                        const char* alias = nullptr);
  void setValorVariable(const std::string& id, const char* const* lista, unsigned int cuenta);
  void setValorVariable(const std::string& id, unsigned long valor, const char* alias = nullptr);
  // The variable's record, or null.
  const tVariableRegistro* getVariable(const std::string& id) const;
  // The variable's value ("" when missing or NULL).
  std::string getValorVariable(const std::string& id) const;

  // ---- Record storage ---------------------------------------------------
  // Writes the module row and the changed variables in one transaction;
  // true when everything is written (or nothing had to be). On failure
  // nothing of this save is in the table and the module stays unsaved.
  // While a tLoteGuardado is open on `db` the save goes to it (true).
  bool guardaModulo(sqlite* db);
  // Saves the unsaved modules of `modulos` in one transaction, each as a
  // part of it that is kept whole or not at all; a module whose part fails,
  // or every module when the commit fails, stays unsaved. True when all
  // are saved.
  static bool guardaModulos(sqlite* db, const std::vector<tModuloCabecera*>& modulos);
  bool estaGuardado() const { return guardado; }
  // Whether the module's row is in `modulo`, as `filas` holds it.
  bool estaRegistradoEnBD() const { return filas_->filaAlmacenada(dirTralun); }
  // What holds whether the module's row is in `modulo` and whether that is
  // known (the headend's census; the module's own tFilaSuelta until then).
  // While the row is not known the module's saves wait in memory
  // (guardaModulo answers true and writes nothing; the next save once it is
  // known writes everything due); a known stored row is updated, never
  // inserted over.
  void usaFilas(tFilasModulo* filas) { filas_ = filas != nullptr ? filas : &filaSuelta_; }
  // The module database was replaced by another file: nothing of this module
  // is known to be stored there. Its next save inserts its `modulo` row and
  // adopts or inserts each variable row, as in a first save. The changes it
  // took from the old file leave its send list: the new file's own queue is
  // what it is to apply.
  void olvidaBaseDatos();
  // Deletes the module's rows of ordenActfirmware, variableModuloModif,
  // variableModulo and modulo, in that order, stopping at the first failure.
  // `pasoFallido`, when given, receives the step that failed (tPasoBorrado
  // of borrado_modulo.h; kBorradoHecho: none).
  bool borraModuloBaseDatos(sqlite* db, int* pasoFallido = nullptr);
  // The `modulo` row of this module's address is there (one read, one
  // attempt): false when it is not, or the read failed.
  bool filaDeLaDireccion(sqlite* db) const;

  // ---- Read steps -------------------------------------------------------
  // Each returns 1 on success, 0 on failure.
  int procesarStatusPendienteEstado(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  int procesarStatusPendienteAlarma(tCabecera* owner);
  int procesarStatusPendienteConfiguracion(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  int procesarStatusPendienteInfoProg(tCabecera* owner);
  // Reads the module clock when due (or forced) and stores it; returns 1.
  int getFechaHoraModulo(tCabecera* owner, sqlite* moduloDb, const std::string& zona,
                         unsigned char subzona, bool forzar);
  // The unit model (configuration key siglevelctl_modelolector), "KRO-XXX"
  // when missing. When the read fails (configDb null: not at its path), the
  // last value read, by this read or by the headend (tomaModeloLector).
  static std::string getModeloLector(sqlite* configDb);
  // The unit model as the headend read it before its first cycle: the answer
  // of getModeloLector until a read of its own replaces it, so that a
  // configuration database gone from its path before the first module step
  // does not make the modules take the unit for another model.
  static void tomaModeloLector(const std::string& modelo);

  // ---- Pending parameter changes ----------------------------------------
  // Takes this module's rows of `filas` into the send list and marks them
  // taken ("1"); always true. A row is this module's only when its whole
  // dirTralun text is this module's address. A row whose take failed is
  // never put in the send list again: it is taken again in each pass that
  // holds it, and the delete of its variable's change waits until it is
  // taken, so that it goes with the newer rows. Nor is a row that a newer
  // row of its variable follows in the table (read once for each object and
  // module database file): it is only taken. Then the deletes owed whose
  // rows are all taken are tried again.
  bool cargaListaEnvioParametros(sqlite* db, const std::vector<norvadb::tVariableModuloModif*>& filas);
  bool anyadeVariableModificada(const norvadb::tVariableModuloModif* fila);
  // Hands the pending entries to the model (cargaOrden), except those it was
  // handed in an earlier cycle and that still wait for their judgement.
  void cargaVariablesModificadas(sqlite* db);
  // Confirms, retries or drops the entries after a send step. A confirmation
  // ends the pass: the entries after it were sent all the same, and are
  // judged at the next cycle's end without being sent again.
  void finProcesoEnvioVariablesModificadas(sqlite* db);
  // Entries of the send list not finished yet.
  size_t numCambiosPendientes() const;
  // Variable ids of finished changes whose rows are still in the queue
  // because their delete failed (a lock) or waits for a row still to be
  // taken; tried again in every pass.
  const std::set<std::string>& cambiosPorBorrar() const { return cierreCambios_.borradosDebidos(); }

  // ---- Orders and broadcast transfer ------------------------------------
  // Each returns 1 (done or nothing to do) or 0 (not accepted, stays pending).
  int enviaResetSoft(tPuertoTralun* puerto);
  int enviaResetCam(tPuertoTralun* puerto);
  int enviaLedOnOff(tPuertoTralun* puerto);
  bool hayResetSoftPendiente() const { return ordenResetSoftPendiente; }
  bool hayResetCamPendiente() const { return ordenResetCamPendiente; }
  bool hayLedPendiente() const { return ordenLedPendiente; }
  // Sends `datos` to every module (no answers); transfer type 0 or 1.
  // Returns 1 when sent, 0 when refused.
  int transferirInfoBroadcast(tPuertoTralun* puerto, const unsigned char* datos, unsigned int tam, int tipo);

  // ---- Channel mapping --------------------------------------------------
  // 1 channel map received and notices queued, 2 nothing due or not ready,
  // 0 the model's command failed.
  int procesarStatusChannelMapping(tCabecera* owner, sqlite* moduloDb);
  // Replaces table ServiciosSalida with the channel map, in one transaction.
  bool saveChannelMappingToDb(sqlite* db);

  // ---- Accessors used by the headend core -------------------------------
  int getDirTralun() const { return dirTralun; }
  int getIdTipoModuloTralun() const { return idTipoModuloTralun; }
  tPuertoTralun* getPuerto() const { return puerto; }
  unsigned int getModoCrc() const { return modoCrc; }
  long getHoraModulo() const { return horaModulo; }
  long getHoraLecturaHoraModulo() const { return horaLecturaHoraModulo; }
  bool getHayModificaciones() const { return hayModificaciones; }
  // Time-zone data that the module reported with its clock: the mode byte
  // (3 = the three values are valid), the offsets before and after the
  // change (minutes) and the change time (epoch seconds).
  unsigned char getModoZonaHoraria() const { return modoZonaHoraria; }
  int32_t getOffsetAntesCambio() const { return offsetAntesCambio; }
  int32_t getOffsetDespuesCambio() const { return offsetDespuesCambio; }
  long getHoraCambioZona() const { return horaCambioZona; }
  void setZonaHorariaModulo(unsigned char modo, int32_t offsetAntes, int32_t offsetDespues, long horaCambio) {
    modoZonaHoraria = modo;
    offsetAntesCambio = offsetAntes;
    offsetDespuesCambio = offsetDespues;
    horaCambioZona = horaCambio;
  }

  // ---- SI generation ----------------------------------------------------
  // NIT summaries by network id, and the sub-model code that selects the
  // delivery system; filled by the model classes, empty / 0 otherwise.
  const std::map<int, tResumenNIT>& getResumenNIT() const { return resumenNIT; }
  int32_t getSubModelo() const { return subModeloSI; }

  // Neutral names of the output and SI operations.
  int32_t getInfoSalida1() { return getFrecuencia(); }
  int32_t getInfoSalida2() { return getModulacion(); }
  int32_t getInfoSalida3() { return getSymbolRate(); }
  int32_t getInfoSalida4() { return getNID(); }
  int32_t getInfoSalida5() { return getParametrosDVBT(); }
  int32_t getInfoSalida7() { return getModoSDT(); }
  void setInfoSalida(int32_t marca) { setMarcaTS(marca); }
  int32_t getControlSalida1() { return admiteTablasSI(); }
  int32_t getControlSalida2() { return getRegenerarSDT(); }
  void setControlSalida(bool valor) { setRegenerarSDT(valor); }
  int32_t getControlSalida3() { return getEnvioMapaCanales(); }

 private:
  bool guardaModuloEnCurso(sqlite* db, std::vector<std::string>& insertadas);
  // True when the row or a variable differs from what the table holds.
  bool hayQueEscribir();
  void deshazGuardado(bool registrado, const std::vector<std::string>& insertadas);

 protected:
  // Inserts the variables without a row and updates the changed ones; the
  // ids inserted are added to `insertadas` when given.
  bool saveLocalToDb(sqlite* db, std::vector<std::string>* insertadas = nullptr);
  // Deletes the taken rows of a finished change; a failed delete leaves the
  // id in cierreCambios_ for the next pass.
  void terminaCambio(sqlite* db, const std::string& id);
  // Tries the pending deletes again; false when one still fails.
  bool reintentaBorrados(sqlite* db);
  // Marks the row taken ("1") and writes it; a failure leaves it to be
  // taken again. True when written.
  bool tomaFila(sqlite* db, norvadb::tVariableModuloModif* fila);
  // Reads this module's rows of the queue and keeps, of `propias`, those
  // that a newer row of their variable follows as rows to be taken; false
  // when the read failed.
  bool leeFilasSeguidas(sqlite* db, const std::vector<norvadb::tVariableModuloModif*>& propias);

  // ---- Members, in the order of the module record ------------------------
  std::map<int, std::string> mapaModeloA;   // model-defined
  tMapaCanales mapaCanales;                 // filled by the model classes
  std::map<int, std::string> mapaModeloB;   // model-defined
  int32_t status = kEstadoLeeEstado;        // state of the state machine
  tListaVariables variables;
  std::map<std::string, std::unique_ptr<tCambioPendiente>> listaEnvio;
  // The closing of the module's own parameter changes: rows still to take,
  // its changes owed deletion (see cargaListaEnvioParametros()).
  tCierreCambios cierreCambios_;
  int32_t dirTralun;
  int32_t idTipoModuloTralun;               // 37: alarm read in place of status
  bool configuracionPendiente = true;
  int32_t palabraModelo = 0;                // for the model classes
  std::string textoAuxiliar;
  norvadb::tModulo filaModulo;
  tFilaSuelta filaSuelta_{dirTralun};    // the row while no census holds it
  tFilasModulo* filas_ = &filaSuelta_;   // see usaFilas()
  bool infoProgramaPendiente = false;
  bool infoAudiosPendiente = false;
  bool infoSubtitulosPendiente = false;
  bool infoAutoIdiomaPendiente = false;
  bool canalesPendientes = true;
  bool serviciosPendientes = false;         // the service list must be reloaded
  bool guardado = true;
  std::string textoModelo;                  // for the model classes
  bool hayModificaciones = false;
  bool hayModificacionesModelo = false;
  long horaModulo = 0;
  long horaLecturaHoraModulo = 0;           // system clock, for the row (the scheduler's clock step)
  tInstante lecturaHoraModulo;              // the same read, for the period of the next one

  // Identification and status values, written to table `modulo`.
  int32_t idModelo = 0;
  int32_t statusModulo = 0;                 // column `status`
  long statusDetallado = 0;
  int32_t alarmas = 0;
  std::string modelo;
  std::string numSerie;
  int32_t versionFirmware = 0;
  int32_t versionFPGA = 0;
  int32_t versionBios = 0;
  std::string strFirmware;
  std::string strFPGA;
  std::string strBios;

  // Pending orders.
  bool ordenResetSoftPendiente = false;
  int32_t valorResetSoft = 0;
  bool ordenResetCamPendiente = false;
  int32_t valorResetCam = 0;
  bool ordenLedPendiente = false;
  int32_t valorLed = 0;
  int32_t ledAplicado = 0;                  // column `ledEncendido`

  tPuertoTralun* puerto;                    // not owned
  int32_t pausaEnvioMicros = 200000;
  long horaUltimaRespuestaEstado = 0;
  // The moments the module's periods run from (monotonic clock).
  tInstante horaUltimaRespuestaConfiguracion;
  tInstante horaUltimaInfoPrograma;
  tInstante horaUltimoMapeoCanales;
  tInstante horaCargaServicios;             // last service-list request

  // Bus request state.
  unsigned int modoCrc = 0;                 // CRC-8 mode of the last answer
  uint8_t infoParam1 = 0;
  uint16_t infoParam2 = 0;
  uint16_t infoParam3 = 0;
  uint16_t infoParam4 = 0;

  // Send statistics snapshot.
  long intentosEnvio = 0;
  long intentosFallidos = 0;
  long intentosEnvioPeriodo = 0;
  long intentosFallidosPeriodo = 0;
  long horaEstadisticas = 0;

  // Time-zone data reported with the module clock.
  unsigned char modoZonaHoraria = 0;
  int32_t offsetAntesCambio = 0;
  int32_t offsetDespuesCambio = 0;
  long horaCambioZona = 0;

  // SI generation (see getResumenNIT, getSubModelo).
  std::map<int, tResumenNIT> resumenNIT;
  int32_t subModeloSI = 0;

 private:
  void llenaFilaModulo();
  // One order frame (type 3, sequence 0) to the module; the answer goes to
  // `respuesta`. Returns the result of the exchange.
  int enviaOrden(tPuertoTralun* puerto, const std::vector<uint8_t>& datos, mensaje& respuesta);
  int enviaOrdenReset(tPuertoTralun* puerto, const char* nombre, int codigo, bool& pendiente, int32_t valor,
                      uint64_t pausaMicros);
  // Rows of variableModulo left for this module by an earlier object (a
  // daemon restart): read once, before the first insert of a variable, and
  // taken over (updated) by the variables of the same id instead of being
  // inserted again.
  void leeVariablesAlmacenadas(sqlite* db);
  bool variablesAlmacenadasLeidas = false;
  std::map<std::string, std::string> filasPrevias;  // variable id -> row id
};

}  // namespace norva_modules
