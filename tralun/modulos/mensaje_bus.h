// Request records of the module bus library, built in one place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "libtralun/tralun.h"
#include "tralun/modulos/codigos_bus.h"

namespace norva_modules {

// A request record: frame type, sequence number, 24-bit address, then the
// data bytes `cabecera` followed by `n` bytes of `datos` (at most 255 in all;
// the rest is cut).
mensaje mensajeBus(uint8_t tipo, uint8_t secuencia, uint32_t direccion, std::initializer_list<uint8_t> cabecera = {},
                   const uint8_t* datos = nullptr, size_t n = 0);
// The same with the data bytes in a vector.
mensaje mensajeBus(uint8_t tipo, uint8_t secuencia, uint32_t direccion, const std::vector<uint8_t>& datos);

}  // namespace norva_modules
