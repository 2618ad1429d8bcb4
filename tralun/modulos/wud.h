// Model class of the WUD frequency converters (type code 29).
//
// Publishes the module's status and configuration as WUD_4 and WUD_9 ..
// WUD_23 (frequencies in units of 10 kHz) and turns changed variables back
// into commands, computing the synthesiser fields from the frequencies (see
// wud_codec.h and wud_tablas.h).
#pragma once
#include <string>

#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/wud_codec.h"

namespace norva_modules {

class tWUD : public tModuloCabecera {
 public:
  tWUD(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
  ~tWUD() override;

  bool esMismaIdentificacion(mensaje* respuesta) override;
  bool cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) override;
  void cargaConfiguracionBD(norvadb::tModulo* fila) override;
  // Sends the changed parameters through head A (commands 9, 3, 15) or head
  // B (identification re-read, commands 19, 16, 2), then the tail (1, 18, 5,
  // 4, 18); stops at the first command the module does not confirm.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  int actualizaFirmwareModulo(sqlite* moduloDb, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud,
                              const std::string& cabecera, const std::string& path) override;
  void procesaModeloEspecifico() override;
  // Converts a queued change; refuses (false, logged) unknown variables, a
  // correction K outside 0..8 and frequencies off the synthesiser's grid.
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  int getCodigoResetSoft() override;
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  bool compruebaCaducidad() override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  bool cargaAlarmas(mensaje* respuesta) override;
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override;
  void muestraVersion() override;
  long getFechaHoraModuloEspecial(tCabecera* owner, const char* zona, unsigned char subzona) override;

  const wud::Parametros& parametros() const { return p_; }
  bool hayCambio(unsigned codigo) const { return codigo < wud::kNumCodigos && cambios_[codigo]; }

 private:
  void releeIdentificacion();

  uint32_t tipoModulo_ = 255;
  uint32_t indiceModelo_ = 65535;
  bool flagA_ = false;
  std::string textoModelo_;
  wud::Estado estado_;
  wud::Parametros p_;
  wud::Cambios cambios_{};
};

}  // namespace norva_modules
