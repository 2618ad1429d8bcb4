// Base class of the transmodulator modules of the Morvel family (type code 21).
//
// It decodes the module's identification, status and configuration answers
// into fields (morvel_codec.h), keeps the family's special actions with the
// timers of the special state, reads the module clock, carries the firmware
// transfer (announcement, then the typed block transfer of the core's loop)
// and prepares the conditional-access orders. The mapping of the fields to
// module variables and back belongs to the model classes (morvel_modelos.h),
// which override the five hooks at the end and add no data.
//
// The family follows the receiver family's conventions (rvz620.h): the same
// base members under the same names, and the same modified flag. Whenever
// the family flags a parameter or an order (marcaModificado) it raises both
// `hayModificaciones` and `hayModificacionesModelo`, the latter surviving the
// base's reset in compruebaVariablesModificadas; the send clears it once
// nothing the family flagged is left (a pending soft reset included).
//
// Names of the fields of the family in base terms:
//   base status, detailed status,   statusModulo, statusDetallado, alarmas
//     alarm word
//   configuration re-read flag      configuracionPendiente
//   service reload flag / time      serviciosPendientes / horaCargaServicios
//   time of last configuration read horaUltimaRespuestaConfiguracion
//   channel-map ready / time        canalesPendientes / horaUltimoMapeoCanales
//   pending soft reset              ordenResetSoftPendiente
//   fourth version text             textoAuxiliar (not stored in `modulo`)
//
// The SI operations of the base (slots 7 to 23) give the SI generation the
// NIT copies taken over by cargarConfiguracionNIT, the TSID and ONID, the
// channel map and the two regeneration flags (siCambiado for the SDT,
// siPendiente for the NIT, consumed by cargarConfiguracionNIT).
//
// The operations are spread over files by subject: morvel.cpp (answers,
// timers, special actions), morvel_envio.cpp (parameter send and
// output-power orders), morvel_mapa.cpp (channel map and headend control),
// morvel_nit.cpp (NIT settings, country, re-queue, RF level),
// morvel_acciones_pendientes.cpp (special step, item lists, SI summary, CI screens).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tralun/modelos/morvel/morvel_codec.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

// Pending special actions (accionPendiente).
enum : int32_t {
  kAccionNinguna = 0,
  kAccionTransferenciaItems = 1,
  kAccionControlCabecera = 2,
  kAccionMapaCanales = 3,
  kAccionAccesoCondicional = 4,
  kAccionAccesoCondicionalXML = 5,
  kAccionPais = 6,
};

// Number of send flags (flagsEnvio), one per parameter group.
constexpr int kNumFlagsEnvio = 31;
// Send flags, one per parameter group (flags 14 and 22 are never set).
enum : int {
  kFlagFrecEntrada = 0,
  kFlagSrEntrada = 1,
  kFlagModoEntrada = 2,
  kFlagAnchoBanda = 3,
  kFlagInversion = 4,
  kFlagModulacion = 5,
  kFlagPidTablas = 6,
  kFlagRed = 7,
  kFlagFrecSalida = 8,
  kFlagModoSalida = 9,
  kFlagOpcionSalida = 10,
  kFlagModoGrupo3 = 11,
  kFlagAtenuacion = 12,  // also the no-code mark and the output-power adjustment
  kFlagConmutador = 13,
  kFlagReenvio = 15,
  kFlagTsid = 16,
  kFlagOnid = 17,
  kFlagNid = 18,
  kFlagAccionTS = 19,
  kFlagListaBloqueo = 20,
  kFlagSrSalida = 21,
  kFlagTextoNIT = 23,
  kFlagOpcionBits89 = 24,
  kFlagOpcionModo = 25,
  kFlagOpcionBit5 = 26,
  kFlagOpcionBit7 = 27,
  kFlagModoHw = 28,
  kFlagNivelSalida = 29,
  kFlagPais = 30,
};

// Fields of the family that the model tables publish or take (the model
// classes' variable tables name them; see morvel_modelos.h).
enum class tCampoMorvel {
  nombreModulo,     // the base's model text
  textoFirmware,    // the base's firmware text
  estadoSpare,      // spare status byte, always 0
  sync,             // sync flag of the first series
  estadoExtra,      // status bytes 8-10, six hex digits
  estadoRed,        // status value 11-12
  frecEntrada,
  srEntrada,
  byteA,            // input mode byte
  byteC,            // inversion byte
  frecSalida,
  byteE,            // output mode byte, shown one below its value
  byteF,            // output option byte
  atenuacion,
  byteH,            // output switch byte
  // Nine series.
  byteB,            // bandwidth byte
  byteD,            // mode byte of input group 3
  byteG,            // no-code mark of the attenuation
  srSalida,         // output symbol rate
  nitByte1,         // option bits 8-9 mode
  nitModo,          // option mode
  nitByte2,         // option bit 5
  nitByte3,         // option bit 7
  nid,              // network id
  textoNIT,         // name text, at most 14 characters
  nivelSalida,      // output level number
  codigo,           // three-character country code
  tsid,
  onid,
  saltadoNIT,       // NIT skipped flag
  textoFPGA,        // the base's FPGA text
  textoHW,          // the base's fourth version text
  byteIdentificacion,
  bitEstado,        // bit `arg` of the status byte
  bitAlarma,        // bit `arg` of the alarm byte
  bitHw,            // bit `arg` of the hardware byte
  nivelMitad,       // level byte `arg` (0..2), halved
  estadoByte4,      // status byte 4 (the fourth status byte of class 1)
  estadoByte5,      // the extra status byte
  detallado,        // detailed status word
  ajustePotencia,   // output level word: signed output-power steps
  tabla,            // table byte `arg` (0..7) of the modulation word
  tablaPalabra,     // pidTablas
  tablaByte9,       // network byte
  salidaHw,         // output byte: hardware flag `arg` (0..2), or 3 the low nibble
};

class tMorvel : public tModuloCabecera {
 public:
  tMorvel(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  ~tMorvel() override;

  bool esMismaIdentificacion(mensaje* respuesta) override;
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Sends the prepared conditional-access order (command 0x2E); 1 when done.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Firmware transfer (morvel_transferencias.cpp); 1 when acknowledged.
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud, const std::string& cabecera,
                              const std::string& path) override;
  void procesaModeloEspecifico() override {}
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  int getCodigoResetSoft() override { return 7; }
  int getCodigoResetCam() override { return 43; }
  bool puedeSalirEstadoEspecial(int estado) override;
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  // Slot 35: a channel-map send still pending is ordered again.
  bool esperaMapeoCanales() override;
  bool compruebaMapeoCanales() override;
  int needsCargaServicios(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje*) override { return true; }
  // Files an information answer of `tam` bytes (morvel_acciones_pendientes.cpp).
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  void muestraVersion() override {}
  int enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Module clock (morvel_reloj.cpp): epoch seconds, 0 when none.
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  // SI operations.
  int32_t getFrecuencia() override { return int32_t(nitFrecuencia); }
  int32_t getModulacion() override { return int32_t(nitModoSalida); }
  int32_t getSymbolRate() override { return int32_t(nitEstadoRed); }
  int32_t getTSID() override { return int32_t(config.tsid); }
  int32_t getONID() override { return int32_t(config.onid); }
  int32_t getNID() override { return int32_t(nitNid); }
  int32_t getParametrosDVBT() override { return int32_t(nitModulacion); }
  const tMapaCanales& getMapaServicios() override { return mapaServicios; }
  int32_t getInfoSalida6() override { return int32_t(config.pidTablas); }
  int32_t getModoSDT() override { return config.flagBit7; }
  void setMarcaTS(int32_t marca) override;
  int32_t headendControl(tCabecera* owner, const unsigned char* resumen) override;
  bool admiteTablasSI() override { return claseSubtipo() == 1; }
  bool getRegenerarSDT() override { return siCambiado != 0; }
  void setRegenerarSDT(bool regenerar) override { siCambiado = regenerar ? 1 : 0; }
  bool getEnvioMapaCanales() override { return mapaPendiente != 0; }

  // Channel mapping (morvel_mapa.cpp). `direccion` 0 reads the module's
  // map, any other value sends table ServiciosSalida: 1 done, 2 not ready
  // (old protocol, read within 7 s of a send), 0 failed or not confirmed.
  int32_t channel_mapping_sky(tCabecera* owner, sqlite* moduloDb, int direccion) override;
  int recv_channel_mapping(tPuertoTralun* puertoBus);
  int enviaServiciosSalida(tPuertoTralun* puertoBus, sqlite* moduloDb);
  int blocking_pids(tPuertoTralun* puertoBus, uint16_t sid, std::set<unsigned int>& pids, bool enviar);
  int leeMapaModulo(tPuertoTralun* puertoBus);
  // Headend control: mode 0 reads the TSID, ONID and change bytes, mode 1
  // writes the 10-byte block; 1 or 0.
  int headend_control(tPuertoTralun* puertoBus, int modo, const unsigned char* bloque);

  // NIT settings, country, re-queue and RF level (morvel_nit.cpp).
  void cargarConfiguracionNIT(tCabecera* owner, sqlite* configDb) override;
  int32_t compruebaPais(tCabecera* owner, const std::string& codigo) override;
  void generaVariablesModificadas(sqlite* moduloDb) override;
  bool compruebaCambioConfiguracion() override { return avisoServicios != 0; }
  // The `nivelrf` value of the module at bus address 1; false when there is
  // no such row (or it cannot be read).
  bool leeNivelRF(sqlite* moduloDb, long& nivel);

  // Sub-model classification (morvel_codec.h) of this module.
  uint32_t claseSubtipo() const { return morvel::claseSubtipo(ident.subtipo); }
  uint32_t tipoRedSubtipo() const { return morvel::tipoRedSubtipo(ident.subtipo); }
  uint32_t grupoSubtipo() const { return morvel::grupoSubtipo(ident.subtipo); }

  // Special actions: each sets its flag and kind and enters state 6.
  bool ordenEnvioMapaCanales();
  bool ordenTransferenciaItems(int cuenta);
  // Prepares a conditional-access order (`origen` 1: from ACC_COND_XML);
  // 1 when accepted, 0 for an unknown order type.
  int recibidaOrdenAccesoCondicional(const std::string& orden, int origen);

  // Model hooks; the defaults only warn on the error stream.
  virtual void pasaIdentificacionAVariables();
  virtual void pasaEstadoAVariablesAVariables();
  virtual void pasaConfiguracionAVariables();
  virtual void pasaConfiguracionAVariablesNIT();
  virtual bool cargaVariableModificadaMorvel(const std::string& nombre, const std::string& valor);

  // Read access for the models and the tests.
  const morvel::Identificacion& getIdentificacion() const { return ident; }
  const morvel::Estado& getEstado() const { return estado; }
  const morvel::Configuracion& getConfiguracion() const { return config; }
  const morvel::OrdenCA& getOrdenCA() const { return ordenCA; }
  uint8_t getFlagEnvio(int i) const { return i >= 0 && i < kNumFlagsEnvio ? flagsEnvio[i] : 0; }
  uint8_t getSiCambiado() const { return siCambiado; }
  uint8_t getSiPendiente() const { return siPendiente; }
  uint8_t getAvisoServicios() const { return avisoServicios; }
  int32_t getAccionPendiente() const { return accionPendiente; }
  uint8_t getHoraModuloValida() const { return horaModuloValida; }
  uint8_t getMapaPendiente() const { return mapaPendiente; }
  int getContadorMapa() const { return contadorMapa; }
  int32_t getAjustePotencia() const { return ajustePotencia; }
  const std::vector<std::string>& getListaPidsBloqueo() const { return listaPidsBloqueo; }
  uint8_t getAccionTS() const { return accionTS; }
  const std::map<int, uint8_t>& getMapaResumen() const { return mapaResumen; }

 protected:
  // The field as a variable's text (`arg`: the bit or byte of the field).
  std::string textoCampo(tCampoMorvel campo, int arg = 0) const;
  // Takes a changed variable's value into the field; sets the field's send
  // flag when the value differs. False for a field that takes no change.
  bool tomaCampo(tCampoMorvel campo, const std::string& valor, int arg = 0);
  // The ACCIONTS order: blocking PID texts and the action byte.
  bool tomaAccionesTS(const std::string& valor);
  // Sets a send flag and the modified flag.
  void marcaModificado(int flag);
  // Raises the modified flag (both the base's and the model's).
  void marcaModificado();
  // True while a flag, an order or a soft reset waits to be sent.
  bool quedaPorEnviar() const;

  morvel::Identificacion ident;
  morvel::Estado estado;
  morvel::Configuracion config;
  uint32_t tsidPublicado = 0, onidPublicado = 0;
  uint8_t siPendiente = 0;
  uint8_t siCambiado = 1;
  uint8_t mapaPendiente = 0;
  uint8_t avisoServicios = 0;
  tInstante tiempoSinErrorCritico;  // the module's periods run on the monotonic clock
  int32_t accionPendiente = kAccionNinguna;
  tInstante tiempoAccionPendiente;
  uint8_t flagTransferenciaItems = 0, flagControlCabecera = 0, flagEnvioMapaCanales = 0;
  uint8_t numItems = 0;
  uint8_t flagsEnvio[kNumFlagsEnvio] = {};
  uint8_t saltadoNIT = 0;
  uint8_t estadoSpare = 0;  // spare status byte: no answer sets it
  // Module clock and conditional-access order.
  uint8_t horaModuloValida = 0;
  morvel::OrdenCA ordenCA;
  std::string textoOrdenCA;

  // Nine-series fields that no answer sets.
  int32_t ajustePotencia = 0;  // output-power steps (output level word)
  std::string textoAccionesTS;
  uint8_t accionTS = 0;
  std::vector<std::string> listaPidsBloqueo;

  // NIT copies taken over by cargarConfiguracionNIT, and the country code
  // last sent.
  uint32_t nitFrecuencia = 0, nitEstadoRed = 0, nitNid = 0, nitModulacion = 0;
  uint8_t nitModoSalida = 0;
  char codigoPais[4] = {};

  // Channel map: the map waiting for confirmation, its counter, the time of
  // the last send; TSID and ONID candidates; the change bytes of the
  // headend-control answer; the service map of item list 1 and the SI
  // summary map.
  tMapaCanales mapaPorConfirmar;
  int contadorMapa = 0;
  tInstante horaEnvioMapa;
  uint32_t tsidCandidato = 0, onidCandidato = 0;
  int cuentaTsid = 0, cuentaOnid = 0;
  uint8_t byteCambioResumen = 0, byteCambioSDT = 0;
  uint8_t parametroResumen = 1;
  tMapaCanales mapaServicios;
  std::map<int, uint8_t> mapaResumen;
  // Module database of the running special step, for cargaInfoTotal.
  sqlite* moduloDbEspecial = nullptr;

 private:
  // Takes a map read from the module by the confirmation rule; 1 taken, 0
  // not yet confirmed.
  int confirmaMapa(tMapaCanales nuevo, const char* operacion);
  // The TSID/ONID rule of the headend-control read.
  void tomaIdentificadorRed(uint32_t nuevo, uint32_t& publicado, uint32_t& candidato, int& cuenta, const char* texto);
  // The order frame to the module, with the family's pauses around it when
  // `pausas`; the exchange's result.
  int enviaComando(const std::vector<uint8_t>& datos, mensaje& rx);
  // Channel-map send order of the special step.
  int pasoEnvioMapaCanales(tCabecera* owner, sqlite* moduloDb);
  // The output-power order instead of the attenuation.
  void ordenPotencia(sqlite* moduloDb);
  // Special-step kinds (morvel_acciones_pendientes.cpp).
  int pasoAccesoCondicional(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  int pasoAccesoCondicionalXML(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  void archivaItems(int p, const unsigned char* datos, unsigned int cuenta, bool& ok);
  void archivaPantallaXML(const unsigned char* datos, unsigned int cuenta);
  void escribeFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo);
};

}  // namespace norva_modules
