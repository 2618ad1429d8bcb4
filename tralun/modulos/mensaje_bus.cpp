/*
 * Builds a zeroed bus record: the 24-bit address, the header bytes and then the data bytes in the
 * data area, capped together at 255, and their count in the length byte.
 */
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {
constexpr size_t kMaxDatos = 255;
}  // namespace

mensaje mensajeBus(uint8_t tipo, uint8_t secuencia, uint32_t direccion, std::initializer_list<uint8_t> cabecera,
                   const uint8_t* datos, size_t n) {
  mensaje m{};
  // The address goes high byte first, and bits above 24 are dropped. Example: 0x012345 becomes
  // 0x01, 0x23, 0x45.
  m[IND_DIRECCION_MENSAJE] = uint8_t(direccion >> 16);
  m[IND_DIRECCION_MENSAJE + 1] = uint8_t(direccion >> 8);
  m[IND_DIRECCION_MENSAJE + 2] = uint8_t(direccion);
  size_t i = 0;
  for (uint8_t b : cabecera)
    if (i < kMaxDatos) m[IND_DATOS_MENSAJE + i++] = b;
  // Data gets only the room the header left. Example: 2 header bytes and 300 data bytes copy 253
  // data bytes, and the length byte is 255.
  for (size_t k = 0; k < n && i < kMaxDatos; ++k) m[IND_DATOS_MENSAJE + i++] = datos[k];
  m[IND_LONGITUD_MENSAJE] = uint8_t(i);
  m[IND_TIPO_MENSAJE] = tipo;
  m[IND_SECUENCIA_MENSAJE] = secuencia;
  return m;
}

mensaje mensajeBus(uint8_t tipo, uint8_t secuencia, uint32_t direccion, const std::vector<uint8_t>& datos) {
  return mensajeBus(tipo, secuencia, direccion, {}, datos.data(), datos.size());
}

}  // namespace norva_modules
