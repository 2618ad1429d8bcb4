// What a module object keeps between passes to close its parameter changes
// (rows of variableModuloModif) without sending one twice or an older value
// after a newer one:
//  - the rows whose take (the update to '1') failed: the row of a change in
//    the send list, or an older row of the same variable that a newer one
//    replaced. Such a row stays pending ('0') and would be selected again;
//    it is never handed to the module again, it is taken again at each pass
//    that sees it pending, and the delete of its variable's change (by
//    address, variable and '1') waits until it is taken, so that the delete
//    removes it with the newer rows instead of leaving it to be sent after
//    them. A row is known by its id and the exact texts of its other columns:
//    the table gives the id of a deleted newest row to the next row queued.
//  - the deletes owed: changes that ended while a row of theirs was still to
//    be taken, or whose delete failed; tried at each pass.
//  - whether the queue is still to be read for pending rows that a newer row
//    of the same module and variable follows, taken or pending: owed once for
//    each module object and each module database file, since only the table
//    tells what an earlier run or object left taken.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/tVariableModuloModif.h"

namespace norva_modules {

// One row of variableModuloModif as it was read.
struct tFilaCambio {
  long long id = 0;
  std::optional<std::string> variable, direccion, valor;  // none: NULL

  // The row's id and texts; none when its id is not a whole number.
  static std::optional<tFilaCambio> de(const norvadb::tVariableModuloModif& fila);
  bool operator==(const tFilaCambio& otra) const {
    return id == otra.id && variable == otra.variable && direccion == otra.direccion && valor == otra.valor;
  }
};

class tCierreCambios {
 public:
  // The take of `fila` failed, or `fila` is pending behind a newer row of its
  // variable: it is to be taken, never handed to the module.
  void porTomar(const tFilaCambio& fila);
  // True when `fila` is a row to be taken.
  bool esPorTomar(const tFilaCambio& fila) const;
  // `fila` is taken now.
  void tomada(const tFilaCambio& fila);
  // A row of `variable` is still to be taken: its change's delete waits.
  bool esperaTomas(const std::string& variable) const;

  // The change of `variable` ended and its delete is owed.
  void debeBorrado(const std::string& variable) { borrados_.insert(variable); }
  // A newer change of `variable` is in the send list: its own delete
  // removes every taken row of the variable, the owed one is dropped.
  void retomado(const std::string& variable) { borrados_.erase(variable); }
  // The delete of `variable` passed.
  void borrado(const std::string& variable) { borrados_.erase(variable); }
  const std::set<std::string>& borradosDebidos() const { return borrados_; }

  // Whether the queue is still to be read for rows that a newer one follows.
  bool lecturaDebida() const { return lecturaDebida_; }
  void leida() { lecturaDebida_ = false; }

  // The module database was replaced by another file: what is kept here
  // belongs to the old file, and the new one is to be read.
  void clear() { *this = tCierreCambios(); }

 private:
  std::map<std::string, std::vector<tFilaCambio>> porTomar_;  // by variable id ("" for NULL)
  std::set<std::string> borrados_;
  bool lecturaDebida_ = true;
};

// Of `filas` (pending rows), the ones that a newer row of the same module
// address and variable follows in `tabla` (every row of that address, taken
// or pending).
std::vector<const norvadb::tVariableModuloModif*> filasSeguidas(
    const std::vector<const norvadb::tVariableModuloModif*>& filas,
    const std::vector<norvadb::tVariableModuloModif*>& tabla);

}  // namespace norva_modules
