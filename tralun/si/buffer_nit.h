// One SI byte store of the headend: a table or service list with its byte
// count and version, kept per network or per module address.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace norva_modules {

struct tBufferNIT {
  int32_t longitud = 0;  // 0 when empty
  int32_t version = 0;   // always 0 in the module stores
  std::unique_ptr<unsigned char[]> datos;  // `longitud` bytes, null when empty
  // Set once the record has been filled (or found empty) from its source;
  // a record made by a lookup has never been read, whatever its version.
  bool leido = false;

  void vacia() {
    datos.reset();
    longitud = 0;
  }
  // Takes over a new[] array of `n` bytes.
  void asigna(unsigned char* bytes, int32_t n) {
    datos.reset(bytes);
    longitud = bytes != nullptr ? n : 0;
  }
};

// Stores keyed by network number or module bus address; looking up a
// missing key creates an empty record.
using tAlmacenSI = std::map<int, tBufferNIT>;

}  // namespace norva_modules
