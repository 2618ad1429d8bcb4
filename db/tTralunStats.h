// Row of table tralunStats (module database).
// Bus statistics, one row per statistics period.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tTralunStats : public tFila<tTralunStats> {
 public:
  static constexpr const char* kTabla = "tralunStats";
  static constexpr size_t kColumnas = 8;

  tSqlite2int* idTralunStats = nullptr;  // row id
  tSqlite2int* time = nullptr;  // end of the period
  tSqlite2int* totalIntentosEnvio = nullptr;  // sends since start
  tSqlite2int* totalIntentosFallidos = nullptr;  // failed sends since start
  tSqlite2int* periodoIntentosEnvio = nullptr;  // sends in the period
  tSqlite2int* periodoIntentosFallidos = nullptr;  // failed sends in the period
  tSqlite2int* totalMensAutodirRecibidos = nullptr;  // auto-addressing messages received since start
  tSqlite2int* periodoMensAutodirRecibidos = nullptr;  // auto-addressing messages received in the period

  bool idTralunStatsModificado = false;
  bool timeModificado = false;
  bool totalIntentosEnvioModificado = false;
  bool totalIntentosFallidosModificado = false;
  bool periodoIntentosEnvioModificado = false;
  bool periodoIntentosFallidosModificado = false;
  bool totalMensAutodirRecibidosModificado = false;
  bool periodoMensAutodirRecibidosModificado = false;

  tTralunStats() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tTralunStats(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tTralunStats() { borraColumnas(); }

  // The `n` newest statistics periods, newest first: the rows inserted
  // last (the highest idTralunStats), never chosen by their `time`, which
  // the system clock's steps leave out of order. Empty when the table holds
  // none or the select failed (`leido` false).
  static std::vector<tTralunStats*>* periodosMasNuevos(sqlite* db, size_t n, bool& leido);

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idTralunStats", idTralunStats, idTralunStatsModificado);
    f("time", time, timeModificado);
    f("totalIntentosEnvio", totalIntentosEnvio, totalIntentosEnvioModificado);
    f("totalIntentosFallidos", totalIntentosFallidos, totalIntentosFallidosModificado);
    f("periodoIntentosEnvio", periodoIntentosEnvio, periodoIntentosEnvioModificado);
    f("periodoIntentosFallidos", periodoIntentosFallidos, periodoIntentosFallidosModificado);
    f("totalMensAutodirRecibidos", totalMensAutodirRecibidos, totalMensAutodirRecibidosModificado);
    f("periodoMensAutodirRecibidos", periodoMensAutodirRecibidos, periodoMensAutodirRecibidosModificado);
  }
};

extern template class tFila<tTralunStats>;

}  // namespace norvadb
