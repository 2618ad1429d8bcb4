// Row of table confTipo (configuration database).
// Configuration types of the schedules, written by the web front end.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tConfTipo : public tFila<tConfTipo> {
 public:
  static constexpr const char* kTabla = "confTipo";
  static constexpr size_t kColumnas = 9;

  tSqlite2int* idConfTipo = nullptr;  // row id
  tSqlite2parent* nombre = nullptr;  // name
  tSqlite2parent* descripcion = nullptr;  // description
  tSqlite2int* idTipoModuloTralun = nullptr;  // module type code the configuration is for
  tSqlite2int* idModelo = nullptr;  // model id
  tSqlite2parent* modelo = nullptr;  // model text
  tSqlite2parent* fechaCreacion = nullptr;  // creation date
  tSqlite2parent* usuario = nullptr;  // author
  tSqlite2int* tipoSchedule = nullptr;  // kind: 2 when the type belongs to one schedule alone

  bool idConfTipoModificado = false;
  bool nombreModificado = false;
  bool descripcionModificado = false;
  bool idTipoModuloTralunModificado = false;
  bool idModeloModificado = false;
  bool modeloModificado = false;
  bool fechaCreacionModificado = false;
  bool usuarioModificado = false;
  bool tipoScheduleModificado = false;

  tConfTipo() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tConfTipo(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tConfTipo() { borraColumnas(); }

  // DELETE FROM confTipo WHERE idConfTipo = %Q
  static bool deleteIdconftipo(sqlite* db, const tSqlite2parent* idConfTipo) {
    return borraPorClaves(db, "deleteIdconftipo", {{"idConfTipo", idConfTipo}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idConfTipo", idConfTipo, idConfTipoModificado);
    f("nombre", nombre, nombreModificado);
    f("descripcion", descripcion, descripcionModificado);
    f("idTipoModuloTralun", idTipoModuloTralun, idTipoModuloTralunModificado);
    f("idModelo", idModelo, idModeloModificado);
    f("modelo", modelo, modeloModificado);
    f("fechaCreacion", fechaCreacion, fechaCreacionModificado);
    f("usuario", usuario, usuarioModificado);
    f("tipoSchedule", tipoSchedule, tipoScheduleModificado);
  }
};

extern template class tFila<tConfTipo>;

}  // namespace norvadb
