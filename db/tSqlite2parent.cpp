#include "db/tSqlite2parent.h"

#include <cstdio>
#include <cstring>

namespace norvadb {
namespace {

char* copia(const char* texto) {
  if (texto == nullptr) return nullptr;
  char* nuevo = new char[std::strlen(texto) + 1];
  std::strcpy(nuevo, texto);
  return nuevo;
}

// Room for the decimal text of any value of an integer type of `bytes`
// bytes: 3 digits per byte bound the digits, plus sign and terminator.
constexpr size_t espacioDecimal(size_t bytes) { return bytes * 3 + 2; }

}  // namespace

tSqlite2parent::tSqlite2parent(const char* t) : texto(copia(t)) {}

tSqlite2parent::tSqlite2parent(const tSqlite2parent& otro) : texto(copia(otro.texto)) {}

tSqlite2parent::~tSqlite2parent() {
  if (texto != nullptr) {
    delete[] texto;
    texto = nullptr;
  }
}

std::string tSqlite2parent::getString() const { return texto != nullptr ? std::string(texto) : std::string(); }

tSqlite2int::tSqlite2int(int valor) : tSqlite2parent() {
  texto = new char[espacioDecimal(sizeof valor)];
  std::snprintf(texto, espacioDecimal(sizeof valor), "%d", valor);
}

tSqlite2int::tSqlite2int(long valor) : tSqlite2parent() {
  texto = new char[espacioDecimal(sizeof valor)];
  std::snprintf(texto, espacioDecimal(sizeof valor), "%ld", valor);
}

tSqlite2int::~tSqlite2int() = default;
tSqlite2float::~tSqlite2float() = default;

}  // namespace norvadb
