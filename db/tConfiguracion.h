// Row of table configuracion (configuration database).
// Settings as name and value pairs, looked up by `nombre`. Written by the web
// front end; a few keys by the daemons.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tConfiguracion : public tFila<tConfiguracion> {
 public:
  static constexpr const char* kTabla = "configuracion";
  static constexpr size_t kColumnas = 3;

  tSqlite2int* idConfiguracion = nullptr;  // row id
  tSqlite2parent* nombre = nullptr;  // setting name
  tSqlite2parent* valor = nullptr;  // setting value

  bool idConfiguracionModificado = false;
  bool nombreModificado = false;
  bool valorModificado = false;

  tConfiguracion() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tConfiguracion(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tConfiguracion() { borraColumnas(); }

  // Deletes every row named `nombre`: DELETE FROM configuracion WHERE nombre = %Q
  static bool deleteNombre(sqlite* db, const tSqlite2parent* nombre) {
    return borraPorClaves(db, "deleteNombre", {{"nombre", nombre}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idConfiguracion", idConfiguracion, idConfiguracionModificado);
    f("nombre", nombre, nombreModificado);
    f("valor", valor, valorModificado);
  }
};

extern template class tFila<tConfiguracion>;

}  // namespace norvadb
