// Row of table listaItemZUB (module database).
// Item lists of one module, deleted and inserted by item type and module.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tListaItemZUB : public tFila<tListaItemZUB> {
 public:
  static constexpr const char* kTabla = "listaItemZUB";
  static constexpr size_t kColumnas = 7;

  tSqlite2int* idItem = nullptr;  // row id
  tSqlite2int* tipoItem = nullptr;  // item list type
  tSqlite2int* identificador = nullptr;  // item identifier
  tSqlite2int* dirTralun = nullptr;  // bus address of the module
  tSqlite2int* banderas = nullptr;  // item flags
  tSqlite2int* tasaDatos = nullptr;  // item data rate
  tSqlite2parent* Datos = nullptr;  // item data, fields joined by "0x00"

  bool idItemModificado = false;
  bool tipoItemModificado = false;
  bool identificadorModificado = false;
  bool dirTralunModificado = false;
  bool banderasModificado = false;
  bool tasaDatosModificado = false;
  bool DatosModificado = false;

  tListaItemZUB() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tListaItemZUB(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tListaItemZUB() { borraColumnas(); }

  // DELETE FROM listaItemZUB WHERE tipoItem = %Q and dirTralun = %Q
  static bool deleteTipoitem_dirtralun(sqlite* db, const tSqlite2parent* tipoItem, const tSqlite2parent* dirTralun) {
    return borraPorClaves(db, "deleteTipoitem_dirtralun", {{"tipoItem", tipoItem}, {"dirTralun", dirTralun}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idItem", idItem, idItemModificado);
    f("tipoItem", tipoItem, tipoItemModificado);
    f("identificador", identificador, identificadorModificado);
    f("dirTralun", dirTralun, dirTralunModificado);
    f("banderas", banderas, banderasModificado);
    f("tasaDatos", tasaDatos, tasaDatosModificado);
    f("Datos", Datos, DatosModificado);
  }
};

extern template class tFila<tListaItemZUB>;

}  // namespace norvadb
