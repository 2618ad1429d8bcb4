/*
 * Queued parameter-change rows are read into tFilaCambio values, and rows still waiting to be
 * taken are kept per variable. A variable stays a key only while at least one of its rows waits,
 * so esperaTomas answers by the key's presence. filasSeguidas finds the rows that a newer row of
 * the same variable has overtaken.
 */
#include "tralun/modulos/cierre_cambios.h"

#include <algorithm>

#include "sys/integer.h"

namespace norva_modules {

namespace {

// A null column and a null text both give no value, which is kept apart from an empty string.
std::optional<std::string> textoDe(const norvadb::tSqlite2parent* c) {
  if (c == nullptr || c->texto == nullptr) return std::nullopt;
  return std::string(c->texto);
}

std::optional<long long> idDe(const norvadb::tVariableModuloModif& fila) {
  const std::optional<std::string> texto = textoDe(fila.idVariableModuloModif);
  if (!texto) return std::nullopt;
  return sys::parseIntegerAs<long long>(*texto, sys::IntegerText::Whole);
}

}  // namespace

// A row whose id column is missing or does not parse gives no change at all; the other columns
// stay optional.
std::optional<tFilaCambio> tFilaCambio::de(const norvadb::tVariableModuloModif& fila) {
  const std::optional<long long> id = idDe(fila);
  if (!id) return std::nullopt;
  return tFilaCambio{*id, textoDe(fila.idTipoVariableModulo), textoDe(fila.dirTralun), textoDe(fila.valor)};
}

void tCierreCambios::porTomar(const tFilaCambio& fila) {
  if (esPorTomar(fila)) return;
  // A row without a variable is kept under the empty name, and a row already waiting is not added
  // twice.
  porTomar_[fila.variable.value_or("")].push_back(fila);
}

bool tCierreCambios::esPorTomar(const tFilaCambio& fila) const {
  auto it = porTomar_.find(fila.variable.value_or(""));
  return it != porTomar_.end() && std::find(it->second.begin(), it->second.end(), fila) != it->second.end();
}

// Every equal copy is removed, and the key goes with its last row.
void tCierreCambios::tomada(const tFilaCambio& fila) {
  auto it = porTomar_.find(fila.variable.value_or(""));
  if (it == porTomar_.end()) return;
  auto& filas = it->second;
  filas.erase(std::remove(filas.begin(), filas.end(), fila), filas.end());
  if (filas.empty()) porTomar_.erase(it);
}

bool tCierreCambios::esperaTomas(const std::string& variable) const { return porTomar_.count(variable) != 0; }

// A row of `filas` is returned when `tabla` holds a row of the same variable with a larger id:
// with ids 5 and 9 for one variable in `tabla`, the row with id 5 is returned and the row with id
// 9 is not. Rows without an id count on neither side.
std::vector<const norvadb::tVariableModuloModif*> filasSeguidas(
    const std::vector<const norvadb::tVariableModuloModif*>& filas,
    const std::vector<norvadb::tVariableModuloModif*>& tabla) {
  // The newest row id of each variable.
  std::map<std::optional<std::string>, long long> ultima;
  for (const norvadb::tVariableModuloModif* f : tabla) {
    const std::optional<long long> id = f != nullptr ? idDe(*f) : std::nullopt;
    if (!id) continue;
    auto [it, nueva] = ultima.emplace(textoDe(f->idTipoVariableModulo), *id);
    if (!nueva) it->second = std::max(it->second, *id);
  }
  std::vector<const norvadb::tVariableModuloModif*> seguidas;
  for (const norvadb::tVariableModuloModif* f : filas) {
    const std::optional<long long> id = idDe(*f);
    auto it = ultima.find(textoDe(f->idTipoVariableModulo));
    if (id && it != ultima.end() && it->second > *id) seguidas.push_back(f);
  }
  return seguidas;
}

}  // namespace norva_modules
