// Module variables: named text values with their change tracking.
#include <cstdio>

#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/modulo_cabecera_interno.h"

namespace norva_modules {

// For a known id, an equal value returns without marking anything; a different one clears both the
// module's and the record's saved state and flags only the value. A new id is flagged for type,
// address and value, plus alias when one is given.
void tModuloCabecera::setValorVariable(const std::string& id, const std::string& dado, const char* alias) {
  // The column holds the text up to a NUL, as any text column does.
  const std::string valor(dado.c_str());
  auto it = variables.find(id);
  if (it != variables.end()) {
    tVariableRegistro& r = it->second;
    if (r.valor == valor) return;
    guardado = false;
    r.guardada = false;
    r.valor = valor;
    r.modificados |= tVariableRegistro::kValor;
    return;
  }
  guardado = false;
  tVariableRegistro& r = variables[id];
  r.valor = valor;
  r.modificados = tVariableRegistro::kIdTipo | tVariableRegistro::kDirTralun | tVariableRegistro::kValor;
  if (alias != nullptr) {
    r.alias = aliasCompartido(alias);
    r.modificados |= tVariableRegistro::kAlias;
  }
}

// A null value is stored as empty text.
void tModuloCabecera::setValorVariable(const std::string& id, const char* valor, const char* alias) {
  setValorVariable(id, std::string(valor != nullptr ? valor : ""), alias);
}

// Two uppercase hex digits per byte, e.g. {0x0A, 0xFF} gives "0AFF".
void tModuloCabecera::setValorVariable(const std::string& id, const unsigned char* bytes, unsigned int longitud,
                                       const char* alias) {
  std::string valor;
  valor.reserve(size_t(longitud) * 2);
  char hex[3];
  for (unsigned int i = 0; i < longitud; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    valor += hex;
  }
  setValorVariable(id, valor, alias);
}

// Each entry is followed by the literal four characters "0x00", and a null entry adds only that
// separator, so {"a", null} gives "a0x000x00".
void tModuloCabecera::setValorVariable(const std::string& id, const char* const* lista, unsigned int cuenta) {
  std::string valor;
  for (unsigned int i = 0; i < cuenta; ++i) {
    if (lista[i] != nullptr) valor += lista[i];
    valor += "0x00";
  }
  setValorVariable(id, valor, nullptr);
}

void tModuloCabecera::setValorVariable(const std::string& id, unsigned long valor, const char* alias) {
  setValorVariable(id, std::to_string(valor), alias);
}

const tVariableRegistro* tModuloCabecera::getVariable(const std::string& id) const {
  auto it = variables.find(id);
  return it != variables.end() ? &it->second : nullptr;
}

// Empty text both for an id never set and for an empty value.
std::string tModuloCabecera::getValorVariable(const std::string& id) const {
  const tVariableRegistro* r = getVariable(id);
  return r != nullptr ? r->valor : std::string();
}

}  // namespace norva_modules
