// Table of the "editable elements" that a module returns as its information
// of type 1: which values of which element kinds may be changed. The SDT
// builder asks it, service by service, what to copy from a module.
//
// Block (numbers big-endian):
//   0      1  block type (kept, not interpreted)
//   1      3  L: length counted from offset 4 (the block is L + 4 bytes)
//   4      4  not read
//   8 .. L    elements: kind (1 byte), n (1 byte), n data bytes
//   L      4  not read
// For the kinds of kTiposEditables the data is n / 2 values of 16 bits;
// elements of other kinds are skipped.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace norva_modules {

// Element kinds whose values are listed.
constexpr unsigned int kTiposEditables[] = {2, 4, 5, 6, 7};

class telementos_editables {
 public:
  // Parses `bloque` (`longitud` bytes; not copied, must outlive the call).
  telementos_editables(const unsigned char* bloque, int longitud);
  virtual ~telementos_editables();

  // Parses the block into the table. A malformed block (bad length, or an
  // element running past the element area) logs "Error in the editable
  // elements", leaves the table empty and returns false.
  bool procesar();

  // True when `tipo` is a listed kind and `valor` is among its values.
  bool esEditable(int valor, unsigned int tipo) const;

  unsigned char tipoBloque() const { return tipoBloque_; }
  const std::map<unsigned int, std::vector<int>>& tabla() const { return tabla_; }

 private:
  int longitud_;
  const unsigned char* bloque_;
  unsigned char tipoBloque_ = 0;
  unsigned int finElementos_ = 0;
  std::map<unsigned int, std::vector<int>> tabla_;
};

}  // namespace norva_modules
