// Row of table alarma (status database).
// Alarms: written by the alarm controller, read and marked by the SNMP trap
// sender.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tAlarma : public tFila<tAlarma> {
 public:
  static constexpr const char* kTabla = "alarma";
  static constexpr size_t kColumnas = 9;

  tSqlite2int* idAlarma = nullptr;  // row id
  tSqlite2int* timeCreacion = nullptr;  // time the alarm was raised
  tSqlite2parent* tipo = nullptr;  // alarm type
  tSqlite2parent* valor = nullptr;  // value at raising
  tSqlite2int* timeAck = nullptr;  // time of acknowledgement
  tSqlite2int* timeRecover = nullptr;  // time of recovery (0 while open)
  tSqlite2parent* valorRecover = nullptr;  // value at recovery
  tSqlite2int* flapping = nullptr;  // flapping flag
  tSqlite2parent* valorSNMP = nullptr;  // value sent in traps

  bool idAlarmaModificado = false;
  bool timeCreacionModificado = false;
  bool tipoModificado = false;
  bool valorModificado = false;
  bool timeAckModificado = false;
  bool timeRecoverModificado = false;
  bool valorRecoverModificado = false;
  bool flappingModificado = false;
  bool valorSNMPModificado = false;

  tAlarma() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tAlarma(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tAlarma() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idAlarma", idAlarma, idAlarmaModificado);
    f("timeCreacion", timeCreacion, timeCreacionModificado);
    f("tipo", tipo, tipoModificado);
    f("valor", valor, valorModificado);
    f("timeAck", timeAck, timeAckModificado);
    f("timeRecover", timeRecover, timeRecoverModificado);
    f("valorRecover", valorRecover, valorRecoverModificado);
    f("flapping", flapping, flappingModificado);
    f("valorSNMP", valorSNMP, valorSNMPModificado);
  }
};

extern template class tFila<tAlarma>;

}  // namespace norvadb
