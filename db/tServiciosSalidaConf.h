// Row of table ServiciosSalidaConf (configuration database).
// Output services of a configuration type, copied into ServiciosSalida.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tServiciosSalidaConf : public tFila<tServiciosSalidaConf> {
 public:
  static constexpr const char* kTabla = "ServiciosSalidaConf";
  static constexpr size_t kColumnas = 5;

  tSqlite2int* idServiciosSalidaConf = nullptr;  // row id
  tSqlite2int* SID = nullptr;  // service id
  tSqlite2int* LCN = nullptr;  // logical channel number
  tSqlite2int* fk_identificadorOSID = nullptr;  // service id of the input service
  tSqlite2int* fk_idConfTipo = nullptr;  // configuration type

  bool idServiciosSalidaConfModificado = false;
  bool SIDModificado = false;
  bool LCNModificado = false;
  bool fk_identificadorOSIDModificado = false;
  bool fk_idConfTipoModificado = false;

  tServiciosSalidaConf() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tServiciosSalidaConf(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tServiciosSalidaConf() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idServiciosSalidaConf", idServiciosSalidaConf, idServiciosSalidaConfModificado);
    f("SID", SID, SIDModificado);
    f("LCN", LCN, LCNModificado);
    f("fk_identificadorOSID", fk_identificadorOSID, fk_identificadorOSIDModificado);
    f("fk_idConfTipo", fk_idConfTipo, fk_idConfTipoModificado);
  }
};

extern template class tFila<tServiciosSalidaConf>;

}  // namespace norvadb
