// Row of table variableModulo (module database).
// The current value of each module variable.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tVariableModulo : public tFila<tVariableModulo> {
 public:
  static constexpr const char* kTabla = "variableModulo";
  static constexpr size_t kColumnas = 5;

  tSqlite2int* idVariableModulo = nullptr;  // row id
  tSqlite2parent* idTipoVariableModulo = nullptr;  // variable type id: model code, "_" and a number
  tSqlite2int* dirTralun = nullptr;  // bus address of the module
  tSqlite2parent* valor = nullptr;  // value, in the module's own notation
  tSqlite2parent* alias = nullptr;  // short name of the variable (such as "fout", "atte")

  bool idVariableModuloModificado = false;
  bool idTipoVariableModuloModificado = false;
  bool dirTralunModificado = false;
  bool valorModificado = false;
  bool aliasModificado = false;

  tVariableModulo() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tVariableModulo(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tVariableModulo() { borraColumnas(); }

  // DELETE FROM variableModulo WHERE dirTralun = %Q
  static bool deleteDirtralun(sqlite* db, const tSqlite2parent* dirTralun) {
    return borraPorClaves(db, "deleteDirtralun", {{"dirTralun", dirTralun}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idVariableModulo", idVariableModulo, idVariableModuloModificado);
    f("idTipoVariableModulo", idTipoVariableModulo, idTipoVariableModuloModificado);
    f("dirTralun", dirTralun, dirTralunModificado);
    f("valor", valor, valorModificado);
    f("alias", alias, aliasModificado);
  }
};

extern template class tFila<tVariableModulo>;

}  // namespace norvadb
