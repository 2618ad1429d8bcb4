// The type code and sub-model the census takes from an identification
// answer: data byte 0, then bytes 1 (high) and 2 of the sub-model; a byte
// the answer does not carry reads 0, whatever the buffer holds past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "tralun/censo_modulos.h"

namespace coretest {
namespace {

using norva_modules::tCensoModulos;

TEST(CensoIdentificacion, TypeAndSubModelComeOnlyFromTheBytesTheAnswerCarries) {
  struct Caso {
    std::vector<uint8_t> datos;
    int tipo, subModelo;
  };
  const Caso casos[] = {
      {{21, 0, 14}, 21, 14}, {{21, 1, 4}, 21, 260}, {{21, 0, 4, 9}, 21, 4},
      {{21, 0}, 21, 0},      {{21}, 21, 0},         {{}, 0, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(::testing::PrintToString(c.datos));
    mensaje respuesta;
    std::memset(&respuesta, 0xFF, sizeof respuesta);
    respuesta[IND_LONGITUD_MENSAJE] = uint8_t(c.datos.size());
    for (size_t i = 0; i < c.datos.size(); ++i) respuesta[IND_DATOS_MENSAJE + i] = c.datos[i];
    std::vector<std::tuple<int, int, int>> pedidos;
    // No factory serves the type: the census only asks for the module.
    tCensoModulos censo([&](int direccion, int tipo, int subModelo) {
      pedidos.emplace_back(direccion, tipo, subModelo);
      return nullptr;
    });
    EXPECT_EQ(censo.identifica(3, &respuesta, false, nullptr, nullptr), tCensoModulos::tIdentificado::sinFabrica);
    EXPECT_EQ(pedidos, (std::vector<std::tuple<int, int, int>>{{3, c.tipo, c.subModelo}}));
    EXPECT_EQ(censo.modulo(3), nullptr);
  }
}

}  // namespace
}  // namespace coretest
