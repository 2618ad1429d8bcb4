// Row of table ordenCambiarPotSalida (module database).
// Output-power orders: inserted by the main daemon, consumed and deleted by
// the RF level controller.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tOrdenCambiarPotSalida : public tFila<tOrdenCambiarPotSalida> {
 public:
  static constexpr const char* kTabla = "ordenCambiarPotSalida";
  static constexpr size_t kColumnas = 3;

  tSqlite2int* idOrdenCambiarPotSalida = nullptr;  // row id
  tSqlite2int* idTralun = nullptr;  // bus address of the module
  tSqlite2parent* valor = nullptr;  // new value

  bool idOrdenCambiarPotSalidaModificado = false;
  bool idTralunModificado = false;
  bool valorModificado = false;

  tOrdenCambiarPotSalida() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tOrdenCambiarPotSalida(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tOrdenCambiarPotSalida() { borraColumnas(); }

  // DELETE FROM ordenCambiarPotSalida WHERE idTralun = %Q
  static bool deleteIdtralun(sqlite* db, const tSqlite2parent* idTralun) {
    return borraPorClaves(db, "deleteIdtralun", {{"idTralun", idTralun}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idOrdenCambiarPotSalida", idOrdenCambiarPotSalida, idOrdenCambiarPotSalidaModificado);
    f("idTralun", idTralun, idTralunModificado);
    f("valor", valor, valorModificado);
  }
};

extern template class tFila<tOrdenCambiarPotSalida>;

}  // namespace norvadb
