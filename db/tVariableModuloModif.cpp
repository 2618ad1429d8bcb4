/*
 * Instantiates the row operations for the change queue and adds its two hand-written statements.
 * One puts every taken row back to pending. The other is a filtered select of one module's changes
 * for one variable in one state.
 */
#include "db/tVariableModuloModif.h"

#include "db/intentos.h"
#include "db/tFila_impl.h"

namespace norvadb {

bool tVariableModuloModif::devuelveTomadas(sqlite* db) {
  // The failure text names the table and the attempt number; the lambda ignores its second
  // argument.
  const tInformeFallo informe{"devuelveTomadas", [](int intento, int) {
                                return std::string("Error updating register data in table ") + kTabla +
                                       " . Attempt: " + std::to_string(intento);
                              }};
  return ejecutaConIntentos(
      db, std::string("UPDATE ") + kTabla + " SET leidoControlTralun = '0' WHERE leidoControlTralun LIKE '1'", informe);
}

std::vector<tVariableModuloModif*>* tVariableModuloModif::construyeFiltroModificaciones(
    sqlite* db, bool& leido, const tSqlite2parent& dirTralun, const tSqlite2parent& idTipoVariableModulo,
    const tSqlite2parent& leidoControlTralun, const char* orden, int limite) {
  // Each %Q quotes its value as an SQL literal; with LIKE, a % or _ inside a value acts as a
  // wildcard.
  std::string formato =
      " WHERE dirTralun LIKE %Q  and idTipoVariableModulo LIKE %Q  and leidoControlTralun LIKE %Q ";
  // %q escapes `orden` but adds no quotes, so it can name a column and a direction.
  if (orden != nullptr) formato += "ORDER BY %q";
  // For example, limite 1 appends " limit 0,1": skip no rows and return at most one.
  if (limite != 0) formato += " limit 0," + std::to_string(limite);
  // The strings keep the texts alive through the call; a NULL wrapper becomes the empty text,
  // which LIKE matches only against empty values.
  const std::string dir = dirTralun.getString();
  const std::string tipo = idTipoVariableModulo.getString();
  const std::string estado = leidoControlTralun.getString();
  return selecciona(db, leido, formato.c_str(), dir.c_str(), tipo.c_str(), estado.c_str(), orden);
}

template class tFila<tVariableModuloModif>;

}  // namespace norvadb
