// Row of table paramStatus (status database).
// Named status values of the RF level and GSM modem controllers.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tParamStatus : public tFila<tParamStatus> {
 public:
  static constexpr const char* kTabla = "paramStatus";
  static constexpr size_t kColumnas = 4;

  tSqlite2int* idParamStatus = nullptr;  // row id
  tSqlite2int* time = nullptr;  // time of the value
  tSqlite2parent* nombre = nullptr;  // name
  tSqlite2parent* valor = nullptr;  // value

  bool idParamStatusModificado = false;
  bool timeModificado = false;
  bool nombreModificado = false;
  bool valorModificado = false;

  tParamStatus() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tParamStatus(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tParamStatus() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idParamStatus", idParamStatus, idParamStatusModificado);
    f("time", time, timeModificado);
    f("nombre", nombre, nombreModificado);
    f("valor", valor, valorModificado);
  }
};

extern template class tFila<tParamStatus>;

}  // namespace norvadb
