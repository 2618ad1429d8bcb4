// Row of table alarma (status database).
// Alarms: written by the alarm controller, read and marked by the SNMP trap
// sender.
// The row scheme and its operations: db/tFila.h. Besides them: the select
// makes six attempts (pauses of 1 to 6 s, 21 s in all), update() blanks the
// first '%' of each value it writes, and ultimaPorTipo() looks up the
// newest alarm of a kind, for every reader alike.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/tFila.h"

namespace norvadb {

class tAlarma : public tFila<tAlarma> {
 public:
  static constexpr const char* kTabla = "alarma";
  static constexpr size_t kColumnas = 9;
  static constexpr int kIntentosSelect = 6;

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

  using tFila<tAlarma>::update;
  // What an update of the row found.
  enum class tActualizacion {
    hecha,    // written, or nothing to write
    sinFila,  // no row holds both its idAlarma and its kind: nothing written
    fallida,  // every attempt failed; the flags are kept
  };
  // The modified columns into the row whose idAlarma and tipo (LIKE) are
  // this row's (its idAlarma alone when it holds no tipo), as tFila's
  // update: an idAlarma that the table gave to a row of another kind since
  // (the database reuses the id of a deleted last row) is never written. First the first '%' of each modified column's
  // text is replaced by a blank, in the row itself (the stored text and the
  // row keep the blank; further '%' are stored as they are). Flags cleared
  // unless it failed.
  // With `soloAbierta` only while that row is still open (timeRecover 0
  // or NULL): a row found closed is sinFila.
  tActualizacion actualiza(sqlite* db, bool soloAbierta = false);
  // What tells a row from another one that the table gave the same id
  // since (a delete frees the id of the last row): its creation time and
  // its texts, each as stored (nullopt: NULL). Never used to order rows.
  struct tIdentidad {
    std::optional<std::string> timeCreacion;
    std::optional<std::string> valor;
    std::optional<std::string> valorSNMP;
    bool operator==(const tIdentidad& o) const {
      return timeCreacion == o.timeCreacion && valor == o.valor && valorSNMP == o.valorSNMP;
    }
  };
  // The identity this row holds (the one read, for a row from a select).
  tIdentidad identidad() const;
  // As actualiza, into the row only while it still holds `leida` as well
  // (each column's stored text compared, NULL with NULL): a row raised
  // under the same id and kind since the read is left alone, and so is the
  // row read once its creation time or a text was written again (sinFila).
  tActualizacion actualiza(sqlite* db, const tIdentidad& leida);
  // actualiza(): true unless it failed.
  bool update(sqlite* db) { return actualiza(db) != tActualizacion::fallida; }

  // The newest row of the kind `tipo` (matched with LIKE, so letter case
  // does not count): the one inserted last, the highest idAlarma. Rows are
  // inserted with a NULL id, so a new row takes the highest id there is
  // plus one, even one freed by a delete: the highest id is the newest row.
  // Times are not looked at (the system clock may have been set back or
  // forward between two rows), and so every program that asks for the
  // newest row gets the same one. Null when the kind has no row or the
  // select failed after its `intentos` attempts; `leido` tells the two
  // apart.
  static std::unique_ptr<tAlarma> ultimaPorTipo(sqlite* db, const char* tipo, bool& leido,
                                                int intentos = kIntentosSelect);
  // The newest row of every kind in one select (each as ultimaPorTipo
  // gives it: kinds told apart without letter case), the newest kinds
  // first, at most kMaxTipos of them; empty, with `leido` false, when the
  // select failed after its `intentos` attempts.
  static constexpr size_t kMaxTipos = 256;
  static std::vector<std::unique_ptr<tAlarma>> ultimasDeCadaTipo(sqlite* db, bool& leido, int intentos);

  // 1 when the newest row of the kind `tipo` (ultimaPorTipo) exists and is
  // recovered (timeRecover not 0); 0 when it is open, when there is no row
  // or when the select failed.
  static int ultimaAlarmaPorTipo(sqlite* db, const tSqlite2parent& tipo);

  // True while the row's timeRecover reads as 0 (an absent text counts as 0).
  bool abierta() const;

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

 private:
  // The update with `ademas` appended to its where clause.
  tActualizacion actualizaDonde(sqlite* db, const std::string& ademas);
};

extern template class tFila<tAlarma>;

}  // namespace norvadb
