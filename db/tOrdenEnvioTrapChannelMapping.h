// Row of table ordenEnvioTrapChannelMapping (module database).
// Channel-mapping notices: inserted by the main daemon, read and deleted
// whole by the alarm controller. Note the lower-case "id" of column 0.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tOrdenEnvioTrapChannelMapping : public tFila<tOrdenEnvioTrapChannelMapping> {
 public:
  static constexpr const char* kTabla = "ordenEnvioTrapChannelMapping";
  static constexpr size_t kColumnas = 3;

  tSqlite2int* idordenEnvioTrapChannelMapping = nullptr;  // row id
  tSqlite2int* idTralun = nullptr;  // bus address of the module
  tSqlite2parent* valor = nullptr;  // value

  bool idordenEnvioTrapChannelMappingModificado = false;
  bool idTralunModificado = false;
  bool valorModificado = false;

  tOrdenEnvioTrapChannelMapping() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tOrdenEnvioTrapChannelMapping(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tOrdenEnvioTrapChannelMapping() { borraColumnas(); }

  // DELETE FROM ordenEnvioTrapChannelMapping
  static bool deleteAll(sqlite* db) { return borraTodas(db); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idordenEnvioTrapChannelMapping", idordenEnvioTrapChannelMapping, idordenEnvioTrapChannelMappingModificado);
    f("idTralun", idTralun, idTralunModificado);
    f("valor", valor, valorModificado);
  }
};

extern template class tFila<tOrdenEnvioTrapChannelMapping>;

}  // namespace norvadb
