// Row of table siglevel (status database).
// RF level readings: inserted and purged by the RF level controller.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tSiglevel : public tFila<tSiglevel> {
 public:
  static constexpr const char* kTabla = "siglevel";
  static constexpr size_t kColumnas = 13;

  tSqlite2int* idSigLevel = nullptr;  // row id
  tSqlite2int* time = nullptr;  // time of the reading
  tSqlite2int* dirTralun = nullptr;  // bus address of the module
  tSqlite2int* freq = nullptr;  // frequency
  tSqlite2int* digital = nullptr;  // digital flag
  tSqlite2int* entrada = nullptr;  // input
  tSqlite2int* tensionLoop = nullptr;  // loop voltage
  tSqlite2int* tensionRF = nullptr;  // RF voltage
  tSqlite2int* nivelLoop = nullptr;  // loop level
  tSqlite2int* nivelRF = nullptr;  // RF level
  tSqlite2int* temperatura = nullptr;  // temperature
  tSqlite2int* estado = nullptr;  // state
  tSqlite2int* alarmas = nullptr;  // alarm bits

  bool idSigLevelModificado = false;
  bool timeModificado = false;
  bool dirTralunModificado = false;
  bool freqModificado = false;
  bool digitalModificado = false;
  bool entradaModificado = false;
  bool tensionLoopModificado = false;
  bool tensionRFModificado = false;
  bool nivelLoopModificado = false;
  bool nivelRFModificado = false;
  bool temperaturaModificado = false;
  bool estadoModificado = false;
  bool alarmasModificado = false;

  tSiglevel() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tSiglevel(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tSiglevel() { borraColumnas(); }

  // The `n` newest readings, newest first: the ones inserted last (the
  // highest idSigLevel), never chosen by their `time`, which the system
  // clock's steps leave out of order (a reading stored while the clock was
  // set a day ahead would otherwise stay "newest" for that day). Every
  // reader of the newest readings takes them from here. Empty when the
  // table holds none or the select failed (`leido` false).
  static std::vector<tSiglevel*>* lecturasMasNuevas(sqlite* db, size_t n, bool& leido);

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idSigLevel", idSigLevel, idSigLevelModificado);
    f("time", time, timeModificado);
    f("dirTralun", dirTralun, dirTralunModificado);
    f("freq", freq, freqModificado);
    f("digital", digital, digitalModificado);
    f("entrada", entrada, entradaModificado);
    f("tensionLoop", tensionLoop, tensionLoopModificado);
    f("tensionRF", tensionRF, tensionRFModificado);
    f("nivelLoop", nivelLoop, nivelLoopModificado);
    f("nivelRF", nivelRF, nivelRFModificado);
    f("temperatura", temperatura, temperaturaModificado);
    f("estado", estado, estadoModificado);
    f("alarmas", alarmas, alarmasModificado);
  }
};

extern template class tFila<tSiglevel>;

}  // namespace norvadb
