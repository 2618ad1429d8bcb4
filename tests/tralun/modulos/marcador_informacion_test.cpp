// The placeholder that a failed information read leaves, for every
// information type, with and without a parameter byte.
#include <gtest/gtest.h>

#include <vector>

#include "tralun/modulos/modulo_cabecera_tramas.h"

namespace marcadorinformacion {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(MarcadorInformacion, PlaceholderOfEveryType) {
  for (int tipo = 0; tipo < 256; ++tipo) {
    const Bytes esperado = tipo == 7 || tipo == 19 ? Bytes{0x00, 0x00, 0x01, 0x20, 0x00} : Bytes{0x01, 0x20, 0x00};
    // The second byte of the type argument is a parameter of the request.
    for (int parametro : {0x00, 0x05, 0xFF})
      EXPECT_EQ(norva_modules::marcadorInformacionFallida(parametro << 8 | tipo), esperado)
          << "type " << tipo << " parameter " << parametro;
  }
}

}  // namespace
}  // namespace marcadorinformacion
