// The model engine of the Rvz620 family: the four hooks of tRvz620 driven by
// one model's variable table (tabla_modelo.h). A model class only hands its
// table to this constructor (modelos_rvz620.h).
//
//  - identification: model name, the three version texts, serial text and
//    identification level;
//  - status: the model's alarm-byte bits, status-byte bits 0 to 5 (bit 0 as
//    "sync"), the three status bytes as six hexadecimal digits;
//  - configuration: the fixed rows with their aliases, then T when the
//    identification level is above 3 and Q, R, S when the configuration is
//    extended; a group whose condition fails is not written at all;
//  - a modified variable of the configuration table (the conditional rows
//    included, whatever their condition) is taken into its field, flagged
//    when it differs; "ACC_COND", "ACC_COND_XML" and the pay-per-view orders
//    where the table lists them; anything else is logged as unknown (0).
#pragma once
#include <string>

#include "tralun/modelos/rvz620/rvz620.h"
#include "tralun/modelos/rvz620/tabla_modelo.h"

namespace norva_modules {

class tMotorModeloRvz620 : public tRvz620 {
 public:
  tMotorModeloRvz620(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun, const rvz620::TablaModelo& tabla);

  void pasaIdentificacionAVariables() override;
  void pasaEstadoAVariablesAVariables() override;
  void pasaConfiguracionAVariables() override;
  bool cargaVariableModificadaRvz620(const std::string& nombre, const std::string& valor) override;

  const rvz620::TablaModelo& getTabla() const { return tabla_; }

 private:
  // The field that a configuration id names; false when none.
  bool campoDe(const std::string& nombre, rvz620::Marca& campo) const;
  bool ordenPidPPV(const std::string& valor);
  bool ordenOperadorPPV(const std::string& valor);

  const rvz620::TablaModelo& tabla_;
};

}  // namespace norva_modules
