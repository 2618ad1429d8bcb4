/*
 * Keeps a module's variables in one vector sorted by id and finds them by binary search, with
 * lower_bound and `antes` comparing only the id. It also hands out one shared copy of each alias
 * text.
 */
#include "tralun/modulos/lista_variables.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

namespace norva_modules {

namespace {

bool antes(const tListaVariables::value_type& e, const std::string& id) { return e.first < id; }

}  // namespace

// A null text stays null. Otherwise the set's own string is returned, so equal texts from any
// caller share one address, and set nodes do not move, so it stays valid for the life of the
// process. The mutex guards concurrent first inserts.
const char* aliasCompartido(const char* texto) {
  if (texto == nullptr) return nullptr;
  static std::mutex m;
  static std::set<std::string> textos;
  std::lock_guard<std::mutex> l(m);
  return textos.insert(texto).first->c_str();
}

tListaVariables::iterator tListaVariables::find(const std::string& id) {
  auto it = std::lower_bound(v_.begin(), v_.end(), id, antes);
  return it != v_.end() && it->first == id ? it : v_.end();
}

tListaVariables::const_iterator tListaVariables::find(const std::string& id) const {
  auto it = std::lower_bound(v_.begin(), v_.end(), id, antes);
  return it != v_.end() && it->first == id ? it : v_.end();
}

tVariableRegistro& tListaVariables::operator[](const std::string& id) {
  auto it = std::lower_bound(v_.begin(), v_.end(), id, antes);
  if (it != v_.end() && it->first == id) return it->second;
  // Grown by a quarter at a time rather than doubled: a module's list
  // reaches its size early and then stays, so little room is left unused.
  if (v_.size() == v_.capacity()) {
    // reserve may reallocate and invalidate `it`, so the insert point is kept as an offset.
    // Example: 8 records at full capacity grow to room for 8 + 2 + 4 = 14.
    const size_t pos = size_t(it - v_.begin());
    v_.reserve(v_.size() + v_.size() / 4 + 4);
    it = v_.begin() + long(pos);
  }
  // `it` is the first record whose id is not less than `id`, so inserting there keeps the ids
  // sorted and unique.
  return v_.insert(it, value_type(id, tVariableRegistro()))->second;
}

tVariableRegistro& tListaVariables::at(const std::string& id) {
  auto it = find(id);
  if (it == v_.end()) throw std::out_of_range("no variable " + id);
  return it->second;
}

}  // namespace norva_modules
