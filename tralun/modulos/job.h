// Model class of the JOB modules (type code 37), a read-only model: the
// module's alarms and configuration are published as JOB_8 .. JOB_17 and
// every queued change is refused.
#pragma once
#include <string>

#include "tralun/modulos/job_codec.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

class tJOB : public tModuloCabecera {
 public:
  tJOB(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  ~tJOB() override;

  bool esMismaIdentificacion(mensaje* respuesta) override;
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Sends nothing; asks for the configuration to be read again.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud,
                              const std::string& cabecera, const std::string& path) override;
  void procesaModeloEspecifico() override;
  // Every change is refused (logged as unknown).
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  int getCodigoResetSoft() override;
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje* respuesta) override;
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  void muestraVersion() override;
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  const job::Valores& valores() const { return valores_; }

 private:
  uint32_t tipoModulo_ = 255;
  uint32_t indiceModelo_ = 65535;
  uint32_t firmware_ = 65535;
  bool flagA_ = false;
  std::string textoModelo_;
  job::Alarmas alarmas_;
  job::Valores valores_;
};

}  // namespace norva_modules
