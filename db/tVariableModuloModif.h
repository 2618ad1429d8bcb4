// Row of table variableModuloModif (module database).
// Queue of parameter changes for the modules: inserted pending
// (leidoControlTralun 0) by the programs, taken, marked and deleted by the
// main daemon.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tVariableModuloModif : public tFila<tVariableModuloModif> {
 public:
  static constexpr const char* kTabla = "variableModuloModif";
  static constexpr size_t kColumnas = 5;

  tSqlite2int* idVariableModuloModif = nullptr;  // row id; also the order in which one module's changes are taken
  tSqlite2parent* idTipoVariableModulo = nullptr;  // variable type id
  tSqlite2int* dirTralun = nullptr;  // bus address of the target module
  tSqlite2parent* valor = nullptr;  // new value (for an OSD transfer: the path of the data file)
  tSqlite2int* leidoControlTralun = nullptr;  // 0 while pending; set by the main daemon when the change is taken

  bool idVariableModuloModifModificado = false;
  bool idTipoVariableModuloModificado = false;
  bool dirTralunModificado = false;
  bool valorModificado = false;
  bool leidoControlTralunModificado = false;

  tVariableModuloModif() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tVariableModuloModif(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tVariableModuloModif() { borraColumnas(); }

  // DELETE FROM variableModuloModif WHERE dirTralun = %Q and
  // idTipoVariableModulo = %Q and leidoControlTralun = %Q
  static bool deleteDirtralun_idtipovariablemodulo_leidocontroltralun(sqlite* db, const tSqlite2parent* dirTralun,
                                                                      const tSqlite2parent* idTipoVariableModulo,
                                                                      const tSqlite2parent* leidoControlTralun) {
    return borraPorClaves(db, "deleteDirtralun_idtipovariablemodulo_leidocontroltralun",
                          {{"dirTralun", dirTralun},
                           {"idTipoVariableModulo", idTipoVariableModulo},
                           {"leidoControlTralun", leidoControlTralun}});
  }

  // DELETE FROM variableModuloModif WHERE dirTralun = %Q
  static bool deleteDirtralun(sqlite* db, const tSqlite2parent* dirTralun) {
    return borraPorClaves(db, "deleteDirtralun", {{"dirTralun", dirTralun}});
  }

  // DELETE FROM variableModuloModif WHERE idVariableModuloModif = %Q
  static bool deleteIdvariablemodulomodif(sqlite* db, const tSqlite2parent* idVariableModuloModif) {
    return borraPorClaves(db, "deleteIdvariablemodulomodif", {{"idVariableModuloModif", idVariableModuloModif}});
  }

  // Rows left taken ('1') by an earlier run go back to pending ('0'), so a
  // change taken but never confirmed before the daemon died is applied again:
  // UPDATE variableModuloModif SET leidoControlTralun = '0' WHERE leidoControlTralun LIKE '1'
  static bool devuelveTomadas(sqlite* db);

  // The changes of one module and variable in one state: " WHERE dirTralun
  // LIKE %Q  and idTipoVariableModulo LIKE %Q  and leidoControlTralun LIKE
  // %Q ", then "ORDER BY %q" with `orden` (when not null) and " limit 0,"
  // and `limite` (when not 0). `leido` as in selecciona().
  static std::vector<tVariableModuloModif*>* construyeFiltroModificaciones(
      sqlite* db, bool& leido, const tSqlite2parent& dirTralun, const tSqlite2parent& idTipoVariableModulo,
      const tSqlite2parent& leidoControlTralun, const char* orden = nullptr, int limite = 0);

  // Replaces dirTralun and sets its flag, unless it already holds that text.
  void setDirTralun(const tSqlite2int& dir) { asignaColumna(dirTralun, dirTralunModificado, dir); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idVariableModuloModif", idVariableModuloModif, idVariableModuloModifModificado);
    f("idTipoVariableModulo", idTipoVariableModulo, idTipoVariableModuloModificado);
    f("dirTralun", dirTralun, dirTralunModificado);
    f("valor", valor, valorModificado);
    f("leidoControlTralun", leidoControlTralun, leidoControlTralunModificado);
  }
};

extern template class tFila<tVariableModuloModif>;

}  // namespace norvadb
