/*
 * Reads module variables and the change queue of the module database, and inserts new changes.
 * Every reader selects rows, copies the values it needs into plain vectors and frees the rows
 * before returning, so callers hold no database objects. hayCambioEnCola builds on cambiosEnCola;
 * encolaCambio is the only writer.
 */
#include "ppv/cola.h"

#include "ppv/cadenas.h"

#include "db/tSqlite2parent.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"

namespace norva {

namespace {

tValorVariable valorDe(const norvadb::tSqlite2parent* w) {
  tValorVariable v;
  // A row with no value wrapper, or a wrapper with null text, reads as absent, not as an empty
  // string.
  if (w != nullptr && w->texto != nullptr) {
    v.hay = true;
    v.texto = w->getString();
  }
  return v;
}

}  // namespace

std::vector<tValorVariable> valoresVariable(sqlite* db, bool& leido, long dir, const char* alias) {
  std::vector<tValorVariable> r;
  leido = false;
  if (db == nullptr) return r;
  const std::string d = std::to_string(dir);
  auto* filas = norvadb::tVariableModulo::selecciona(db, leido, "WHERE dirTralun LIKE %Q and alias LIKE %Q",
                                                     d.c_str(), alias);
  for (const auto* f : *filas) r.push_back(valorDe(f->valor));
  norvadb::tVariableModulo::liberaVector(filas);
  return r;
}

std::vector<tVariableDeModulo> variablesPorTipo(sqlite* db, bool& leido, const char* tipo) {
  std::vector<tVariableDeModulo> r;
  leido = false;
  if (db == nullptr) return r;
  auto* filas = norvadb::tVariableModulo::selecciona(db, leido, "WHERE idTipoVariableModulo LIKE %Q", tipo);
  for (const auto* f : *filas) {
    tVariableDeModulo v;
    // A row without an address is filed under address 0; an address out of 32-bit range also reads
    // 0.
    v.dir = f->dirTralun != nullptr ? aEntero(f->dirTralun->getString(), "variableModulo.dirTralun") : 0;
    v.valor = valorDe(f->valor);
    r.push_back(v);
  }
  norvadb::tVariableModulo::liberaVector(filas);
  return r;
}

std::vector<tValorVariable> cambiosEnCola(sqlite* db, bool& leido, long dir, const char* variable,
                                          const char* estado) {
  std::vector<tValorVariable> r;
  leido = false;
  if (db == nullptr) return r;
  const std::string d = std::to_string(dir);
  const norvadb::tSqlite2int wDir(d.c_str());
  const norvadb::tSqlite2parent wVar(variable);
  const norvadb::tSqlite2int wEstado(estado);
  auto* filas = norvadb::tVariableModuloModif::construyeFiltroModificaciones(db, leido, wDir, wVar, wEstado);
  for (const auto* f : *filas) r.push_back(valorDe(f->valor));
  norvadb::tVariableModuloModif::liberaVector(filas);
  return r;
}

bool hayCambioEnCola(sqlite* db, bool& leido, long dir, const char* variable, const std::string* valor) {
  // Pending changes are looked at before taken ones, and the first match returns at once.
  for (const char* estado : {"0", "1"}) {
    for (const tValorVariable& v : cambiosEnCola(db, leido, dir, variable, estado)) {
      if (valor == nullptr || (v.hay && v.texto == *valor)) return true;
    }
    // When a read fails, nothing more is read and `leido` stays false for the caller. When both
    // reads succeed without a match, the result is false with `leido` true.
    if (!leido) return false;
  }
  return false;
}

bool encolaCambio(sqlite* db, long dir, const char* variable, const std::string& valor) {
  if (db == nullptr) return false;
  norvadb::tVariableModuloModif fila;
  fila.idTipoVariableModulo = new norvadb::tSqlite2parent(variable);
  fila.dirTralun = new norvadb::tSqlite2int(std::to_string(dir).c_str());
  fila.valor = new norvadb::tSqlite2parent(valor.c_str());
  // State "0" makes the row pending, so hayCambioEnCola finds it on its first read.
  fila.leidoControlTralun = new norvadb::tSqlite2int("0");
  return fila.insert(db);
}

}  // namespace norva
