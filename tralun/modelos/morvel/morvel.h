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
// The SI operations of the base (slots 7 to 23) are not overridden here: the
// family's NIT and SDT part comes with the channel mapping and the NIT
// configuration. The SI flags are kept (getSiCambiado, getSiPendiente).
#pragma once
#include <cstdint>
#include <string>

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
// Send flags of the fields the first-series models change.
enum : int {
  kFlagFrecEntrada = 0,
  kFlagSrEntrada = 1,
  kFlagModoEntrada = 2,
  kFlagAnchoBanda = 3,
  kFlagInversion = 4,
  kFlagFrecSalida = 8,
  kFlagModoSalida = 9,
  kFlagOpcionSalida = 10,
  kFlagAtenuacion = 12,
  kFlagConmutador = 13,
  kFlagReenvio = 15,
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
  bool esperaMapeoCanales() override;
  bool compruebaMapeoCanales() override;
  int needsCargaServicios(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje*) override { return true; }
  bool cargaInfoTotal(int, unsigned char*, unsigned int) override { return false; }
  void muestraVersion() override {}
  int enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Module clock (morvel_reloj.cpp): epoch seconds, 0 when none.
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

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

 protected:
  // The field as a variable's text.
  std::string textoCampo(tCampoMorvel campo) const;
  // Takes a changed variable's value into the field; sets the field's send
  // flag when the value differs. False for a field that takes no change.
  bool tomaCampo(tCampoMorvel campo, const std::string& valor);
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
  long tiempoSinErrorCritico = 0;
  int32_t accionPendiente = kAccionNinguna;
  long tiempoAccionPendiente = 0;
  uint8_t flagTransferenciaItems = 0, flagControlCabecera = 0, flagEnvioMapaCanales = 0;
  uint8_t numItems = 0;
  uint8_t flagsEnvio[kNumFlagsEnvio] = {};
  uint8_t saltadoNIT = 0;
  uint8_t estadoSpare = 0;  // spare status byte: no answer sets it
  // Module clock and conditional-access order.
  uint8_t horaModuloValida = 0;
  morvel::OrdenCA ordenCA;
  std::string textoOrdenCA;
};

}  // namespace norva_modules
