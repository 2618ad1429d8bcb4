/*
 * Deletes output-power orders from one table. An order goes by its row id through borraFilas, or
 * every order of a module goes except the one kept, through a statement built here. Both run with
 * the usual attempts and error lines.
 */
#include "db/ordenes_potencia.h"

#include "db/intentos.h"
#include "db/operaciones.h"
#include "db/sentencias.h"

namespace norvadb {

namespace {
constexpr const char* kTabla = "ordenCambiarPotSalida";

// The same line as borraFilas writes, under the operation name the caller gives.
tInformeFallo informe(const char* operacion) {
  return tInformeFallo{operacion, [](int intento, int codigo) {
                         return "Error (" + std::to_string(codigo) + ") deleting register in table " +
                                std::string(kTabla) + " . Attempt: " + std::to_string(intento);
                       }};
}
}  // namespace

bool borraOrdenPotencia(sqlite* db, const std::string& idOrden) {
  return borraFilas(db, "deleteIdordencambiarpotsalida", kTabla, {{"idOrdenCambiarPotSalida", idOrden.c_str()}});
}

bool borraOtrasOrdenesPotencia(sqlite* db, const std::string& idTralun, const std::string& idGuardada) {
  // Both ids pass through literalSql, so their text enters the statement as SQL literals; the kept
  // order is the only one of the module left.
  const std::string sql = std::string("DELETE FROM ") + kTabla + " WHERE idTralun = " +
                          literalSql(idTralun.c_str()) + " and idOrdenCambiarPotSalida <> " +
                          literalSql(idGuardada.c_str());
  return ejecutaConIntentos(db, sql, informe("deleteIdtralun"));
}

}  // namespace norvadb
