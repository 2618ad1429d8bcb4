// Row of table ServiciosSalida (module database).
// Output services of the headend, rewritten whole (every row deleted, then
// inserted, in one transaction).
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tServiciosSalida : public tFila<tServiciosSalida> {
 public:
  static constexpr const char* kTabla = "ServiciosSalida";
  static constexpr size_t kColumnas = 8;

  tSqlite2int* idServicio = nullptr;  // row id
  tSqlite2int* SID = nullptr;  // service id
  tSqlite2int* LCN = nullptr;  // logical channel number
  tSqlite2int* fk_identificadorOSID = nullptr;  // service id of the input service, 0 for none
  tSqlite2int* Status = nullptr;  // service state
  tSqlite2parent* Audio = nullptr;  // audio setting of the service
  tSqlite2parent* BlockedPIDs = nullptr;  // blocked PIDs, decimal numbers joined by "+"
  tSqlite2int* PMT = nullptr;  // PMT of the service

  bool idServicioModificado = false;
  bool SIDModificado = false;
  bool LCNModificado = false;
  bool fk_identificadorOSIDModificado = false;
  bool StatusModificado = false;
  bool AudioModificado = false;
  bool BlockedPIDsModificado = false;
  bool PMTModificado = false;

  tServiciosSalida() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tServiciosSalida(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tServiciosSalida() { borraColumnas(); }

  // DELETE FROM ServiciosSalida
  static bool deleteAll(sqlite* db) { return borraTodas(db); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idServicio", idServicio, idServicioModificado);
    f("SID", SID, SIDModificado);
    f("LCN", LCN, LCNModificado);
    f("fk_identificadorOSID", fk_identificadorOSID, fk_identificadorOSIDModificado);
    f("Status", Status, StatusModificado);
    f("Audio", Audio, AudioModificado);
    f("BlockedPIDs", BlockedPIDs, BlockedPIDsModificado);
    f("PMT", PMT, PMTModificado);
  }
};

extern template class tFila<tServiciosSalida>;

}  // namespace norvadb
