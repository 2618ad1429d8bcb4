// Intermediate base of the direct-drive models (KOP, JOB, WUD), which talk to
// their modules themselves with one-parameter commands.
//
// It supplies what these models share, so that a model class holds only its
// differences:
//  - the identification: type code, model index and firmware of the answer
//    (JOB layout of job_codec.h unless the model reads its own), taken into
//    the base's `idModelo`, `modelo`, `versionFirmware` and `strFirmware`,
//    the model name and firmware text published under the model's two
//    variables, and the same fields from a stored `modulo` row;
//  - the configuration read again every kCaducidadConfiguracion seconds;
//  - the alarm words of a status answer and the alarm answer;
//  - the start of a send and one command exchange with its pauses;
//  - neutral answers for what the models do not use: no firmware update
//    (reported done), no model-specific step, no information read, no module
//    clock.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "libtralun/tralun.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {

class tModeloDirecto : public tModuloCabecera {
 public:
  // The configuration is read again once this many seconds have passed since
  // the last configuration answer.
  static constexpr long kCaducidadConfiguracion = 180;

  // True when the answer names the model index and firmware of this module.
  bool esMismaIdentificacion(mensaje* respuesta) override;
  // Takes the identification and publishes the model name and firmware text.
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  // Type code, model index and firmware of the stored row (missing: 0).
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // No firmware update: reported done.
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud,
                              const std::string& cabecera, const std::string& path) override;
  void procesaModeloEspecifico() override {}
  int getCodigoResetSoft() override { return codigoResetSoft_; }
  // Due after kCaducidadConfiguracion seconds without a configuration answer.
  bool compruebaCaducidad() override;
  // The first alarm byte (frame byte 6) becomes `alarmas`.
  bool cargaAlarmas(mensaje* respuesta) override;
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  // Exchanges `orden` with the module: 3 tries, address-assignment answers
  // skipped, failures counted, in the module's frame check mode. True when the
  // module answered echoing the command code in its first data byte.
  static bool enviaOrden(tPuertoTralun* puerto, int direccion, const OrdenModulo& orden, unsigned int* modoCrc);

 protected:
  // What a direct-drive model reads of an identification answer.
  struct Identidad {
    uint32_t tipoModulo = 255;
    uint32_t indiceModelo = 65535;
    uint32_t firmware = 65535;
    std::string nombre;  // model name to publish
  };

  // `codigoResetSoft`: command code of the soft reset (0: not supported);
  // `variableModelo`, `variableFirmware`: the variables of the model name and
  // of the firmware text.
  tModeloDirecto(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun, int codigoResetSoft,
                 const char* variableModelo, const char* variableFirmware);

  // Catalogue name of a model index.
  virtual std::string nombreModelo(uint32_t indice) const = 0;
  // The identification answer; by default the layout shared by JOB and WUD,
  // whose module may name itself.
  virtual Identidad leeIdentidad(const RespuestaTrama& respuesta) const;
  // Called whenever the identification fields were taken (answer or row).
  virtual void identidadTomada() {}

  // Takes the two alarm bytes of a status answer into `alarmas` (the first)
  // and `statusDetallado` (the second); when they changed, the configuration
  // is read again and the module is saved.
  void tomaAlarmas(uint32_t byte1, uint32_t byte2);
  // Start of a send: false when nothing was changed; otherwise the
  // configuration is due and the state machine goes back to the status read.
  bool empiezaEnvio();
  // One command to the module: 100 ms pause, the exchange, then
  // `pausaDespuesMs`. True when the module confirmed it.
  bool enviaOrdenConPausas(const OrdenModulo& orden, unsigned pausaDespuesMs);
  // One value to publish as a module variable (with its alias, if any).
  struct ValorVariable {
    const char* variable;
    long long valor;
    const char* alias = nullptr;
  };
  // Publishes the values as module variables, in order.
  void publica(std::initializer_list<ValorVariable> valores);
  // Log line of a variable that the model does not convert.
  static void logVariableDesconocida(const std::string& nombre);
  // "HH.LL" text of a version word.
  static std::string textoVersion(uint32_t version);

  uint32_t tipoModulo_ = 255;
  uint32_t indiceModelo_ = 65535;
  uint32_t firmware_ = 65535;

 private:
  void tomaIdentidad(const Identidad& id);

  const int codigoResetSoft_;
  const char* const variableModelo_;
  const char* const variableFirmware_;
};

}  // namespace norva_modules
