/*
 * Builds the where clauses for the module-variable and queued-change selections and passes them,
 * with their values, to the row types' selecciona. A change stored by insertaCambioModulo carries
 * leidoControlTralun 0, which is the value hayCambioPendiente looks for.
 */
#include "db/seleccion_variables.h"

namespace norvadb {

std::vector<tVariableModulo*>* selectDirtralunAlias(sqlite* db, const tSqlite2parent& dirTralun,
                                                    const tSqlite2parent& alias, const char* orden, int limite,
                                                    bool& leido) {
  std::string clausula = std::string(" WHERE dirTralun LIKE %Q ") + " and alias LIKE %Q ";
  if (orden != nullptr) clausula += "ORDER BY %q";
  // The limit is written into the text itself, not through a placeholder: limite 5 gives " limit
  // 0,5".
  if (limite != 0) clausula += " limit 0," + std::to_string(limite);
  // The arguments must match the placeholders: always two %Q, plus the order's %q only when it was
  // appended.
  if (orden != nullptr)
    return tVariableModulo::selecciona(db, leido, clausula.c_str(), dirTralun.texto, alias.texto, orden);
  return tVariableModulo::selecciona(db, leido, clausula.c_str(), dirTralun.texto, alias.texto);
}

std::vector<tVariableModulo*>* selectDirtralunAlias(sqlite* db, const tSqlite2parent& dirTralun,
                                                    const tSqlite2parent& alias, const char* orden, int limite) {
  bool leido = false;
  // The read flag is dropped here, so a failed read and a read with no rows look the same to this
  // overload's callers.
  return selectDirtralunAlias(db, dirTralun, alias, orden, limite, leido);
}

bool hayCambioPendiente(sqlite* db, long dir, const std::string& idTipo, bool& leido) {
  // The address is matched with LIKE as decimal text: dir 42 is compared as '42'.
  const std::string direccion = std::to_string(dir);
  auto* filas = tVariableModuloModif::selecciona(
      db, leido,
      (std::string(" WHERE dirTralun LIKE %Q ") + " and idTipoVariableModulo LIKE %Q " +
       " and leidoControlTralun LIKE %Q ")
          .c_str(),
      direccion.c_str(), idTipo.c_str(), "0");
  const bool hay = !filas->empty();
  tVariableModuloModif::liberaVector(filas);
  return hay;
}

bool insertaCambioModulo(sqlite* db, const std::string& idTipo, long dir, const std::string& valor) {
  tVariableModuloModif fila;
  fila.idTipoVariableModulo = new tSqlite2parent(idTipo.c_str());
  fila.dirTralun = new tSqlite2int(dir);
  fila.valor = new tSqlite2parent(valor.c_str());
  fila.leidoControlTralun = new tSqlite2int("0");
  return fila.insert(db);
}

}  // namespace norvadb
