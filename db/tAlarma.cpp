/*
 * Implements the alarma row's own operations on top of tFila. Updates build tFila's UPDATE and
 * narrow its where clause by the kind, by openness or by the identity read earlier. They run it
 * with ejecutaConIntentos and read sqlite_changes to tell a written row from one no longer there.
 * Look-ups of the newest rows go through ultimasInsertadas, which orders by idAlarma. They take
 * over the raw rows it returns as unique_ptrs.
 */
#include "db/tAlarma.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "db/intentos.h"
#include "db/sentencias.h"
#include "db/tFila_impl.h"
#include "sys/integer.h"

namespace norvadb {

// Instantiates the tFila operations once for tAlarma, matching the extern template in the header.
template class tFila<tAlarma>;

namespace {

// A missing wrapper and a wrapper without text both give nullopt, so identidad compares them alike
// as NULL.
std::optional<std::string> textoColumna(const tSqlite2parent* w) {
  if (w == nullptr || w->texto == nullptr) return std::nullopt;
  return std::string(w->texto);
}

// " AND CAST(c AS TEXT) IS 'v'": the column's stored text as a select reads
// it (an integer's digits, a real's shortest form), NULL only with NULL.
std::string mismoTexto(const char* columna, const std::optional<std::string>& v) {
  // IS, unlike =, is true when both sides are NULL and false when only one is, so a NULL read
  // still matches a NULL stored.
  return std::string(" AND CAST(") + columna + " AS TEXT) IS " + literalSql(v ? v->c_str() : nullptr);
}

}  // namespace

tAlarma::tIdentidad tAlarma::identidad() const {
  return {textoColumna(timeCreacion), textoColumna(valor), textoColumna(valorSNMP)};
}

tAlarma::tActualizacion tAlarma::actualiza(sqlite* db, bool soloAbierta) {
  // A closed row fails this condition, changes nothing, and comes back as sinFila.
  return actualizaDonde(db, soloAbierta ? " AND (timeRecover IS NULL OR timeRecover = 0)" : "");
}

tAlarma::tActualizacion tAlarma::actualiza(sqlite* db, const tIdentidad& leida) {
  return actualizaDonde(db, mismoTexto("timeCreacion", leida.timeCreacion) + mismoTexto("valor", leida.valor) +
                                mismoTexto("valorSNMP", leida.valorSNMP));
}

tAlarma::tActualizacion tAlarma::actualizaDonde(sqlite* db, const std::string& ademas) {
  // The text is changed in the row before the SQL is built, so the row and the stored value agree;
  // strchr finds only the first '%', e.g. "50%%" is written as "50 %".
  paraCadaColumna([](const char*, auto* columna, bool modificado) {
    if (!modificado || columna == nullptr || columna->texto == nullptr) return;
    if (char* porcentaje = std::strchr(columna->texto, '%')) *porcentaje = ' ';
  });
  std::string sql = sentenciaUpdate(kTabla, detalle::columnasSql(*this));
  if (sql.empty()) return tActualizacion::hecha;
  // The kind condition keeps a reused idAlarma from writing into a row of another kind; without a
  // tipo text only the id key applies.
  if (tipo != nullptr && tipo->texto != nullptr) sql += " AND tipo LIKE " + literalSql(tipo->texto);
  sql += ademas;
  const tInformeFallo informe{"update", [](int intento, int) {
                                return "Error updating register data in table alarma . Attempt: " +
                                       std::to_string(intento);
                              }};
  // On failure the flags stay set, so a later call writes the same columns again.
  if (!ejecutaConIntentos(db, sql, informe)) return tActualizacion::fallida;
  paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = false; });
  // Zero changes means the where clause matched nothing: the id is gone, the kind differs, the row
  // is closed or its identity changed.
  return sqlite_changes(db) > 0 ? tActualizacion::hecha : tActualizacion::sinFila;
}

bool tAlarma::abierta() const {
  // A time beyond 64 bits is a time, not 0: the row is closed.
  return timeRecover == nullptr || timeRecover->texto == nullptr ||
         sys::parseLeadingInteger(timeRecover->texto) == std::optional<int64_t>(0);
}

std::unique_ptr<tAlarma> tAlarma::ultimaPorTipo(sqlite* db, const char* tipo, bool& leido, int intentos) {
  std::unique_ptr<std::vector<tAlarma*>> filas(
      ultimasInsertadas(db, leido, intentos, 1, " WHERE tipo LIKE %Q", tipo));
  // Only the first row is kept; the loop deletes any others, and the unique_ptr deletes the vector
  // itself.
  std::unique_ptr<tAlarma> fila(filas->empty() ? nullptr : filas->front());
  for (size_t i = 1; i < filas->size(); ++i) delete (*filas)[i];
  return fila;
}

std::vector<std::unique_ptr<tAlarma>> tAlarma::ultimasDeCadaTipo(sqlite* db, bool& leido, int intentos) {
  std::unique_ptr<std::vector<tAlarma*>> filas(ultimasInsertadas(
      db, leido, intentos, kMaxTipos, " WHERE idAlarma IN (SELECT MAX(idAlarma) FROM alarma GROUP BY lower(tipo))"));
  std::vector<std::unique_ptr<tAlarma>> ultimas;
  for (tAlarma* f : *filas) ultimas.emplace_back(f);
  return ultimas;
}

int tAlarma::ultimaAlarmaPorTipo(sqlite* db, const tSqlite2parent& tipo) {
  bool leido = false;
  const std::unique_ptr<tAlarma> fila = ultimaPorTipo(db, tipo.texto, leido);
  // leido is not looked at: a failed read and a missing row both give 0.
  return fila != nullptr && !fila->abierta() ? 1 : 0;
}

}  // namespace norvadb
