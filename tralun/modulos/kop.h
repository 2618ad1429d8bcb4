// Model class of the KOP modules (type code 8).
//
// Publishes the module's identification, status and configuration as the
// variables KOP_10 .. KOP_31 and sends changed parameters back one command
// per parameter (see kop_codec.h for the tables).
#pragma once
#include <string>

#include "tralun/modulos/kop_codec.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

class tKOP : public tModuloCabecera {
 public:
  tKOP(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  ~tKOP() override;

  bool esMismaIdentificacion(mensaje* respuesta) override;
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Sends the changed parameters of one group; 1 when all went through.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud,
                              const std::string& cabecera, const std::string& path) override;
  void procesaModeloEspecifico() override;
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  int getCodigoResetSoft() override;
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje* respuesta) override;
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  void muestraVersion() override;
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  // Read access for the headend core and tests.
  const kop::Valores& valores() const { return valores_; }
  bool hayCambio(unsigned codigo) const { return codigo < kop::kNumCodigos && cambios_[codigo]; }

 private:
  void nombraModelo();

  uint32_t tipoModulo_ = 255;
  uint32_t indiceModelo_ = 65535;
  uint32_t firmware_ = 65535;
  uint32_t version2_ = 255;
  bool flagA_ = false;
  uint32_t valorB_ = 255;
  bool flagC_ = false;
  uint32_t statusC_ = 255;
  uint32_t statusByte1_ = 255;
  uint32_t statusByte2_ = 255;
  std::string numSerie_;
  kop::Valores valores_{};
  kop::Cambios cambios_{};
};

}  // namespace norva_modules
