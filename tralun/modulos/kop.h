// Model class of the KOP modules (type code 8).
//
// Publishes the module's identification, status and configuration as the
// variables KOP_10 .. KOP_31 and sends changed parameters back one command
// per parameter (see kop_codec.h for the tables).
#pragma once
#include <string>

#include "tralun/modulos/kop_codec.h"
#include "tralun/modulos/modelo_directo.h"

namespace norva_modules {

class tKOP : public tModeloDirecto {
 public:
  tKOP(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);

  // Also takes the second version word (published as KOP_31), the serial
  // number and the flags.
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  // Also the second version word, from column versionBios.
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Status: alarm words, status C, serial number and flags.
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  // Configuration: the parameters of kop::parametros(), with their aliases.
  bool cargaConfiguracion(mensaje* respuesta) override;
  // Takes a queued change of a parameter into the values to send.
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  // Sends the changed parameters of one group; 1 when all went through.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;

  // Read access for the headend core and tests.
  const kop::Valores& valores() const { return valores_; }
  bool hayCambio(unsigned codigo) const { return codigo < kop::kNumCodigos && cambios_[codigo]; }

 protected:
  std::string nombreModelo(uint32_t indice) const override;
  Identidad leeIdentidad(const RespuestaTrama& respuesta) const override;

 private:
  void tomaVersion2(uint32_t version2);

  uint32_t version2_ = 255;
  bool flagA_ = false;
  uint32_t valorB_ = 255;
  bool flagC_ = false;
  uint32_t statusC_ = 255;
  std::string numSerie_;
  kop::Valores valores_{};
  kop::Cambios cambios_{};
};

}  // namespace norva_modules
