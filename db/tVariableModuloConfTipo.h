// Row of table variableModuloConfTipo (configuration database).
// Settings of a configuration type: a name and a value per row.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tVariableModuloConfTipo : public tFila<tVariableModuloConfTipo> {
 public:
  static constexpr const char* kTabla = "variableModuloConfTipo";
  static constexpr size_t kColumnas = 4;

  tSqlite2int* idVariableModuloConfTipo = nullptr;  // row id
  tSqlite2parent* idTipoVariableModulo = nullptr;  // setting name
  tSqlite2int* idConfTipo = nullptr;  // configuration type
  tSqlite2parent* valor = nullptr;  // setting value

  bool idVariableModuloConfTipoModificado = false;
  bool idTipoVariableModuloModificado = false;
  bool idConfTipoModificado = false;
  bool valorModificado = false;

  tVariableModuloConfTipo() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tVariableModuloConfTipo(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tVariableModuloConfTipo() { borraColumnas(); }

  // DELETE FROM variableModuloConfTipo WHERE idConfTipo = %Q
  static bool deleteIdconftipo(sqlite* db, const tSqlite2parent* idConfTipo) {
    return borraPorClaves(db, "deleteIdconftipo", {{"idConfTipo", idConfTipo}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idVariableModuloConfTipo", idVariableModuloConfTipo, idVariableModuloConfTipoModificado);
    f("idTipoVariableModulo", idTipoVariableModulo, idTipoVariableModuloModificado);
    f("idConfTipo", idConfTipo, idConfTipoModificado);
    f("valor", valor, valorModificado);
  }
};

extern template class tFila<tVariableModuloConfTipo>;

}  // namespace norvadb
