// Row of table ordenSms (status database).
// SMS orders: inserted by the alarm controller, sent and updated by the GSM
// modem controller.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tOrdenSms : public tFila<tOrdenSms> {
 public:
  static constexpr const char* kTabla = "ordenSms";
  static constexpr size_t kColumnas = 7;

  tSqlite2int* idOrdenSms = nullptr;  // row id
  tSqlite2parent* telefono = nullptr;  // destination number
  tSqlite2parent* texto = nullptr;  // message text
  tSqlite2int* timeCreacion = nullptr;  // creation time
  tSqlite2int* timeModificacion = nullptr;  // time of the last change
  tSqlite2int* estado = nullptr;  // order state, 0 pending
  tSqlite2int* numIntentosRealizados = nullptr;  // send attempts made

  bool idOrdenSmsModificado = false;
  bool telefonoModificado = false;
  bool textoModificado = false;
  bool timeCreacionModificado = false;
  bool timeModificacionModificado = false;
  bool estadoModificado = false;
  bool numIntentosRealizadosModificado = false;

  tOrdenSms() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tOrdenSms(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tOrdenSms() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idOrdenSms", idOrdenSms, idOrdenSmsModificado);
    f("telefono", telefono, telefonoModificado);
    f("texto", texto, textoModificado);
    f("timeCreacion", timeCreacion, timeCreacionModificado);
    f("timeModificacion", timeModificacion, timeModificacionModificado);
    f("estado", estado, estadoModificado);
    f("numIntentosRealizados", numIntentosRealizados, numIntentosRealizadosModificado);
  }
};

extern template class tFila<tOrdenSms>;

}  // namespace norvadb
