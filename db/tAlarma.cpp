#include "db/tAlarma.h"

#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <memory>
#include <optional>
#include <string>

#include "db/intentos.h"
#include "db/sentencias.h"
#include "db/tFila_impl.h"
#include "sys/integer.h"

namespace norvadb {

template class tFila<tAlarma>;

tAlarma::tActualizacion tAlarma::actualiza(sqlite* db) {
  paraCadaColumna([](const char*, auto* columna, bool modificado) {
    if (!modificado || columna == nullptr || columna->texto == nullptr) return;
    if (char* porcentaje = std::strchr(columna->texto, '%')) *porcentaje = ' ';
  });
  std::string sql = sentenciaUpdate(kTabla, detalle::columnasSql(*this));
  if (sql.empty()) return tActualizacion::hecha;
  sql += " AND tipo LIKE " + literalSql(tipo != nullptr ? tipo->texto : nullptr);
  const tInformeFallo informe{"update", [](int intento, int) {
                                return "Error updating register data in table alarma . Attempt: " +
                                       std::to_string(intento);
                              }};
  if (!ejecutaConIntentos(db, sql, informe)) return tActualizacion::fallida;
  paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = false; });
  return sqlite_changes(db) > 0 ? tActualizacion::hecha : tActualizacion::sinFila;
}

bool tAlarma::abierta() const {
  // A time beyond 64 bits is a time, not 0: the row is closed.
  return timeRecover == nullptr || timeRecover->texto == nullptr ||
         sys::parseLeadingInteger(timeRecover->texto) == std::optional<int64_t>(0);
}

int tAlarma::ultimaAlarmaPorTipo(sqlite* db, const tSqlite2parent& tipo) {
  std::unique_ptr<std::vector<tAlarma*>> filas(
      doSelect(db, " WHERE tipo LIKE %Q ORDER BY %q", tipo.texto, "timeCreacion DESC LIMIT 1"));
  const int resultado = !filas->empty() && !filas->front()->abierta() ? 1 : 0;
  for (tAlarma* f : *filas) delete f;
  return resultado;
}

namespace {

bool seleccionaTresIntentos(sqlite* db, tTablaResultado& resultado, const char* clausula, ...) {
  va_list args;
  va_start(args, clausula);
  const bool leido = seleccionaFilas(db, tAlarma::kTabla, clausula, args, resultado, kIntentos);
  va_end(args);
  return leido;
}

}  // namespace

std::vector<tAlarma*>* tAlarma::ultimaAlarmaPorTipo(sqlite* db, const char* tipo, const char* orden, int limite,
                                                    bool* leidoFuera) {
  std::string clausula = " WHERE tipo LIKE %Q ";
  if (orden != nullptr) clausula += "ORDER BY %q";
  if (limite != 0) clausula += " limit 0," + std::to_string(limite);
  tTablaResultado resultado;
  auto* filas = new std::vector<tAlarma*>();
  const bool leido = orden != nullptr ? seleccionaTresIntentos(db, resultado, clausula.c_str(), tipo, orden)
                                      : seleccionaTresIntentos(db, resultado, clausula.c_str(), tipo);
  if (leidoFuera != nullptr) *leidoFuera = leido;
  if (!leido || resultado.filas <= 0) return filas;
  const size_t columnas = size_t(resultado.columnas);
  if (columnas < kColumnas) informaColumnasQueFaltan(kTabla, resultado.columnas, kColumnas);
  const size_t usadas = columnas < kColumnas ? columnas : kColumnas;
  for (size_t i = 0; i < size_t(resultado.filas); ++i)
    filas->push_back(new tAlarma(resultado.valores + (i + 1) * columnas, usadas));
  return filas;
}

}  // namespace norvadb
