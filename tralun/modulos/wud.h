// Model class of the WUD frequency converters (type code 29).
//
// Publishes the module's status and configuration as WUD_4 and WUD_9 ..
// WUD_23 (frequencies in units of 10 kHz) and turns changed variables back
// into commands, computing the synthesiser fields from the frequencies (see
// wud_codec.h and wud_tablas.h).
#pragma once
#include <string>

#include "tralun/modulos/modelo_directo.h"
#include "tralun/modulos/wud_codec.h"

namespace norva_modules {

class tWUD : public tModeloDirecto {
 public:
  tWUD(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);

  // Converts a queued change; refuses (false, logged) unknown variables, a
  // correction K outside 0..8 and frequencies off the synthesiser's grid.
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  // Sends the changed parameters through head A (commands 9, 3, 15) or head
  // B (identification re-read, commands 19, 16, 2), then the tail (1, 18, 5,
  // 4, 18); stops at the first command the module does not confirm.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;
  // Status: alarm words and the status nibble.
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  // Configuration: frequencies, levels and values.
  bool cargaConfiguracion(mensaje* respuesta) override;

  const wud::Parametros& parametros() const { return p_; }
  bool hayCambio(unsigned codigo) const { return codigo < wud::kNumCodigos && cambios_[codigo]; }

 protected:
  std::string nombreModelo(uint32_t indice) const override;
  // The synthesiser fields depend on the firmware word.
  void identidadTomada() override { p_.firmware = firmware_; }

 private:
  void releeIdentificacion();

  wud::Estado estado_;
  wud::Parametros p_;
  wud::Cambios cambios_{};
};

}  // namespace norva_modules
