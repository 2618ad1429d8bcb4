// Base class of the receiver modules of the Rvz620 family.
//
// It decodes the module's identification, status, alarm and configuration
// answers into fields (rvz620_codec.h), keeps the CI popup lists as module
// variables, takes the family's own orders (BISS keys, tuning mode, OSD data),
// sends changed parameters back one type-3 request per parameter code and
// carries the firmware and OSD data transfers. In its special state it runs
// the CI dialogue (rvz620_ci.cpp: the user's answer out, the next CI screen
// in, the CI menu file) or, with no CI session open, the pay-per-view and
// service notices of the alarm word (rvz620_ppv.cpp); it also reads the
// module clock and time-zone rules (rvz620_reloj.cpp). The mapping of the fields to
// module variables and back belongs to the model classes, which override the
// four hooks at the end (pasaIdentificacionAVariables ...
// cargaVariableModificadaRvz620); the models add no data.
//
// The modified flag. The base has two: `hayModificaciones`, which the send
// step reads and the base clears in every compruebaVariablesModificadas and
// at the end of every send cycle, and `hayModificacionesModelo`, which only
// the model touches and which compruebaVariablesModificadas turns into
// `hayModificaciones` again. The family raises both whenever it flags a
// parameter or an order (marcaModificado), so a flag raised outside a send
// step (a staged CI answer, a model hook) survives the base's reset and
// brings the module to the send state; the send clears
// `hayModificacionesModelo` once no flag that could go out is left.
//
// Names of base members used here under their base names:
//   modified flag                   hayModificaciones (+ hayModificacionesModelo)
//   configuration re-read flag      configuracionPendiente
//   program-list request flag       infoProgramaPendiente
//   subtitle / audio / language     infoSubtitulosPendiente, infoAudiosPendiente,
//     request flags                 infoAutoIdiomaPendiente
//   base status, detailed status,   statusModulo, statusDetallado, alarmas
//     alarm
//   second / third version          versionBios / versionFPGA (strBios / strFPGA)
//   time of last configuration      horaUltimaRespuestaConfiguracion
//     read / program read           horaUltimaInfoPrograma
//   link-mode (CRC-8) word          modoCrc
//   special-request flag            none in the base: peticionEspecial, here
//   module time                     horaModulo
//   clock state / zone offsets and  estadoReloj (here); modoZonaHoraria,
//     zone change time                offsetAntesCambio, offsetDespuesCambio,
//                                     horaCambioZona (setZonaHorariaModulo)
//   saved flag (clear)              marcaNoGuardado()
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modelos/rvz620/rvz620_codec.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/osd_file.h"

namespace norva_modules {

class tRvz620 : public tModuloCabecera {
 public:
  tRvz620(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  ~tRvz620() override;

  bool esMismaIdentificacion(mensaje* respuesta) override;
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Sends every flagged parameter and order (rvz620_envio.cpp); 1 when done.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Firmware image transfer (rvz620_transferencias.cpp); 1 when done.
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud, const std::string& cabecera,
                              const std::string& path) override;
  void procesaModeloEspecifico() override {}
  // Takes the family's orders; any other name goes to the model's hook
  // (rvz620_ordenes.cpp). True when taken.
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  int getCodigoResetSoft() override { return 29; }
  bool puedeSalirEstadoEspecial(int estado) override;
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  bool compruebaTemporizadorEstado() override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje* respuesta) override;
  // Files popup lists and CI screens (information types 1, 2, 4, 6, 7, 19);
  // `tam` is the number of bytes received. False for any other type.
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  bool getListaIdiomas() override;
  void muestraVersion() override;
  // One step of the special state: the CI dialogue while a session is open,
  // else the pending notices and pay-per-view lists.
  int enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Module clock (epoch seconds, 0 when none); with a zone code, also the
  // zone rules, handed to the base's time-zone fields.
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  // Stages the user's answer to a CI screen (`xml`: it came as ACC_COND_XML)
  // and opens the CI session; false for an unknown answer.
  bool recibidaOrdenAccesoCondicional(const std::string& orden, bool xml);
  // Asks the module the details of the events pending in the alarm word;
  // 0 when a request failed.
  int cargaEstadosDetalladosPendientes(tPuertoTralun* puerto);
  // Read the pay-per-view event and permit lists; 1 when read.
  int enviaPeticionInfoPPV_DPlus(tPuertoTralun* puerto);
  int enviaPeticionInfoPermisosPPV_DPlus(tPuertoTralun* puerto);

  // Added operations.
  virtual void actualizaPopups(uint32_t status, uint32_t alarma);
  virtual void compruebaAlarmasEnvio();
  // Model hooks; the defaults only warn on the error stream.
  virtual void pasaIdentificacionAVariables();
  virtual void pasaEstadoAVariablesAVariables();
  virtual void pasaConfiguracionAVariables();
  virtual bool cargaVariableModificadaRvz620(const std::string& nombre, const std::string& valor);

  // OSD data transfer of the loaded OSD file; 1 when done.
  int transferenciaOSD(tPuertoTralun* puerto, const unsigned char* datos, uint32_t tam);

  // Read access for the models and the tests.
  const rvz620::Configuracion& getConfiguracion() const { return configuracion; }
  const rvz620::Marcas& getMarcas() const { return marcas; }
  uint32_t getVersionFirmware() const { return firmware; }
  uint32_t getPalabraAlarmas() const { return palabraAlarmas; }
  uint8_t getModoSintoniaActivo() const { return modoPPVOSD; }
  uint32_t getModoSesionCI() const { return modoSesionCI; }

 protected:
  // Sets the flag of a field or order and the modified flag.
  void marcaModificado(rvz620::Marca m);
  // A popup list: cleared and published empty.
  void vaciaLista(std::vector<std::string>& lista, const char* variable);
  // Publishes a list as a variable ("0x00" after each entry).
  void publicaLista(const std::vector<std::string>& lista, const char* variable);
  // True when an order flag may go out in the current BISS mode.
  bool biSSEnviable(rvz620::Marca m) const;

  // Identification.
  uint32_t tipoModulo = 0;
  uint32_t idModeloRvz = 0;
  uint32_t firmware = 0;
  uint32_t version2 = 0;
  uint32_t version3 = 0;
  uint32_t nivelIdentificacion = 0;
  // Status.
  uint32_t statusByte = rvz620::kSinEstado;
  uint32_t alarmaByte = 0;
  uint8_t bytesEstado[3] = {};
  uint8_t serie[13] = {};
  uint8_t serieComparacion[13] = {};
  uint8_t flagNombre = 0, flagSerieNumerica = 0, flagTercero = 0;
  std::string nombreModelo;
  uint32_t statusExtra = 0;
  uint32_t palabraAlarmas = 0;
  // Configuration and modified flags.
  rvz620::Configuracion configuracion;
  rvz620::Marcas marcas;
  // Popup lists and their caps.
  static constexpr size_t kMaxProgramas = 100, kMaxSubtitulos = 20, kMaxAudios = 100, kMaxIdiomas = 100,
                          kMaxCuarta = 40;
  std::vector<std::string> listaProgramas, listaSubtitulos, listaAudios, listaIdiomas, listaCuarta;
  // Orders.
  std::string textoBissID, textoBissSW, textoBissESW, textoPidPPV, textoOperadorPPV, textoModoSint, textoOSD;
  char digitosBissSW[13] = {}, digitosBissESW[17] = {}, digitosBissID[15] = {};
  uint8_t modoBiss = 0;  // 0 after BISS_SW, 1 after BISS_ESW or BISS_ID
  uint8_t ordenSintonia[11] = {};
  tOSDFile ficheroOSD;
  uint8_t respuestaAC[256] = {};  // staged CI answer
  uint32_t longitudRespuestaAC = 0;
  // CI session and pay-per-view.
  uint32_t modoSesionCI = 0;  // 0 none, 1 plain screens, 2 XML screens
  tInstante horaOrdenAC;  // monotonic clock
  std::string ultimaOrdenAC;
  uint32_t estadoPantallaAC = 0;
  static constexpr size_t kMaxPantallaAC = 40;
  std::vector<std::string> pantallaAC;
  uint8_t ppvActivo = 0;
  uint32_t pidPPV = 0, operadorPPV = 0;
  uint8_t estadoPPV[4] = {};
  uint8_t versionEventosPPV = 0xFF, versionPermisosPPV = 0xFF;
  uint8_t eventosPPVPendientes = 0, permisosPPVPendientes = 0;
  uint32_t idServicio = 0;
  // Module clock: state of the last answer (0: no valid time).
  uint8_t estadoReloj = 0;
  // Flags.
  uint8_t estadoLeido = 0;
  uint8_t hayPalabraAlarmas = 0;
  uint8_t configuracionExtendida = 0;
  uint8_t modoPPVOSD = 0;  // active tuning mode
  bool peticionEspecial = false;
  uint8_t pasoEspecial = 0;  // step of the CI dialogue

 private:
  void aplicaIdentificacionBase();
  // One parameter request; true when answered echoing its code. `respuesta`
  // receives the answer.
  bool enviaPeticionParametro(const std::vector<uint8_t>& datos, mensaje& respuesta);
  // Takes the answer of an accepted tuning-mode request.
  void aplicaRespuestaSintonia(const mensaje& respuesta);
  // CI dialogue of a session in mode 1 or 2 (rvz620_ci.cpp).
  int pasoSesionCI(tCabecera* owner, sqlite* moduloDb, sqlite* configDb);
  // Pending notices and pay-per-view lists, no CI session (rvz620_ppv.cpp).
  int pasoSinSesion(tPuertoTralun* puerto);
  // Files a CI screen answer of type 7 or 19.
  void archivaPantallaAC(int tipo, const unsigned char* datos, unsigned int cuenta);
  // Writes the CI menu file; `tipo` 0 writes the file with no screen.
  void escribeFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo);
  // One pay-per-view list read (type 10 or 11); 1 when read.
  int leeListaPPV(tPuertoTralun* puerto, bool eventos);
};

}  // namespace norva_modules
