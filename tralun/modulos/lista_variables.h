// The variables of one module, by id.
//
// A module keeps every variable it has published for as long as it lives
// (tens per module, up to the bus's 1024 modules), so the list is kept small:
// one sorted array of records instead of a tree with a node per variable,
// and each alias as a pointer to one shared copy of its text.
//
// Invariants: ids are unique and the records are in ascending byte order of
// the id (iteration visits them in that order); adding a variable may move
// the records, so a pointer or iterator into the list is good only until the
// next add.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norva_modules {

// A module variable: what its `variableModulo` row holds and where the row
// stands. The row's other columns are the id (idTipoVariableModulo) and the
// module's address (dirTralun); the row itself is built only to be written.
struct tVariableRegistro {
  // Columns of the row, in column order, as bits of `modificados`.
  enum Columna : uint8_t { kIdFila = 1, kIdTipo = 2, kDirTralun = 4, kValor = 8, kAlias = 16, kTodas = 31 };
  std::string valor;
  const char* alias = nullptr;  // null: NULL; else the shared copy (aliasCompartido)
  int64_t idFila = 0;           // idVariableModulo; 0: not known
  uint8_t modificados = 0;      // columns the table does not hold yet
  bool almacenada = false;      // the row exists in the table
  bool guardada = false;        // the table holds the current value
};

// The one shared copy of an alias text, kept for the life of the process
// (aliases come from the models' tables, a few dozen texts in all).
const char* aliasCompartido(const char* texto);

class tListaVariables {
 public:
  using value_type = std::pair<std::string, tVariableRegistro>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }

  iterator find(const std::string& id);
  const_iterator find(const std::string& id) const;
  // The record of `id`, added empty when there is none.
  tVariableRegistro& operator[](const std::string& id);
  // The record of `id`; throws std::out_of_range when there is none.
  tVariableRegistro& at(const std::string& id);

 private:
  std::vector<value_type> v_;
};

}  // namespace norva_modules
