// Row of table ordenActfirmware (module database).
// Firmware update orders: inserted pending (status 1) by the scheduler,
// served, updated and deleted by the main daemon.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tOrdenActfirmware : public tFila<tOrdenActfirmware> {
 public:
  static constexpr const char* kTabla = "ordenActfirmware";
  static constexpr size_t kColumnas = 6;

  tSqlite2int* idOrdenActFirmware = nullptr;  // row id
  tSqlite2int* idTralun = nullptr;  // bus address of the target module
  tSqlite2parent* pathFichero = nullptr;  // path of the firmware image file
  tSqlite2parent* version = nullptr;  // version of the image
  tSqlite2int* status = nullptr;  // order state: 1 pending, 2 in progress, 3 done, 4 failed
  tSqlite2int* avance = nullptr;  // progress in percent

  bool idOrdenActFirmwareModificado = false;
  bool idTralunModificado = false;
  bool pathFicheroModificado = false;
  bool versionModificado = false;
  bool statusModificado = false;
  bool avanceModificado = false;

  tOrdenActfirmware() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tOrdenActfirmware(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tOrdenActfirmware() { borraColumnas(); }

  // DELETE FROM ordenActfirmware WHERE idTralun = %Q
  static bool deleteIdtralun(sqlite* db, const tSqlite2parent* idTralun) {
    return borraPorClaves(db, "deleteIdtralun", {{"idTralun", idTralun}});
  }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idOrdenActFirmware", idOrdenActFirmware, idOrdenActFirmwareModificado);
    f("idTralun", idTralun, idTralunModificado);
    f("pathFichero", pathFichero, pathFicheroModificado);
    f("version", version, versionModificado);
    f("status", status, statusModificado);
    f("avance", avance, avanceModificado);
  }
};

extern template class tFila<tOrdenActfirmware>;

}  // namespace norvadb
