/*
 * Parses a block of editable elements once, at construction, into a map from each listed element
 * kind to its 16-bit values, and answers membership queries from that map. Only the pointer and
 * length are kept, so the caller's buffer must be valid whenever procesar runs, while esEditable
 * reads only the table.
 */
#include "tralun/elementos_editables.h"

#include <algorithm>

#include "sys/log.h"

namespace norva_modules {

namespace {
bool esTipoListado(unsigned int tipo) {
  return std::find(std::begin(kTiposEditables), std::end(kTiposEditables), tipo) != std::end(kTiposEditables);
}
}  // namespace

telementos_editables::telementos_editables(const unsigned char* bloque, int longitud)
    : longitud_(longitud), bloque_(bloque) {
  procesar();
}

telementos_editables::~telementos_editables() = default;

bool telementos_editables::procesar() {
  tabla_.clear();
  // Four bytes are the least that holds the block type and the 3-byte length.
  if (bloque_ == nullptr || longitud_ < 4) {
    SYS_LOG(LOG_ERR, "Error in the editable elements");
    return false;
  }
  tipoBloque_ = bloque_[0];
  // Example: bytes 00 00 10 give 16, so the block must be exactly 20 bytes long.
  finElementos_ = (unsigned(bloque_[1]) << 16) | (unsigned(bloque_[2]) << 8) | bloque_[3];
  // The 64-bit sum cannot wrap, and a negative length turns into a huge value that never matches.
  if (finElementos_ < 4 || uint64_t(finElementos_) + 4 != uint64_t(longitud_)) {
    SYS_LOG(LOG_ERR, "Error in the editable elements");
    return false;
  }
  // Every element lies inside the element area, which ends 4 bytes before
  // the block does.
  unsigned int pos = 8;
  while (pos < finElementos_) {
    // Checks first that the kind and count bytes fit, then that the data fits; the partial table
    // is dropped so that a failure leaves it empty.
    if (pos + 2 > finElementos_ || pos + 2 + bloque_[pos + 1] > finElementos_) {
      tabla_.clear();
      SYS_LOG(LOG_ERR, "Error in the editable elements");
      return false;
    }
    unsigned int tipo = bloque_[pos];
    unsigned int n = bloque_[pos + 1];
    if (esTipoListado(tipo)) {
      // operator[] creates the entry even when n is below 2, so a listed kind with no values still
      // shows up in tabla() with an empty list.
      std::vector<int>& lista = tabla_[tipo];
      // Pairs only: a trailing odd byte is dropped, so n = 5 gives two values.
      for (unsigned int i = 0; i + 1 < n; i += 2)
        lista.push_back((int(bloque_[pos + 2 + i]) << 8) | bloque_[pos + 3 + i]);
    }
    pos += 2 + n;
  }
  return true;
}

bool telementos_editables::esEditable(int valor, unsigned int tipo) const {
  if (!esTipoListado(tipo)) return false;
  auto it = tabla_.find(tipo);
  if (it == tabla_.end()) return false;
  return std::find(it->second.begin(), it->second.end(), valor) != it->second.end();
}

}  // namespace norva_modules
