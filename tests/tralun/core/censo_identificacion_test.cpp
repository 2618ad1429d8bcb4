// The census on its own, without a bus or a database: the type code and
// sub-model it takes from an identification answer, and the addresses a
// removal owed holds back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "modelo_falso.h"
#include "tralun/censo_modulos.h"

namespace coretest {
namespace {

using norva_modules::tCensoModulos;

// Data byte 0, then bytes 1 (high) and 2 of the sub-model; a byte the answer
// does not carry reads 0, whatever the buffer holds past it.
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

// A removal owed at address 2 (no file at the path: nothing deleted) holds
// back the queued work of address 2 only: an order's address that no module
// can hold, whatever its low 32 bits, is never taken for it.
TEST(CensoRetirada, HoldsBackItsOwnAddressOnly) {
  tCensoModulos censo([](int direccion, int tipo, int) -> norva_modules::tModuloCabecera* {
    return new tModeloFalso(nullptr, direccion, tipo);
  });
  ASSERT_TRUE(censo.pon(nullptr, 2, kTipoFalso, 0));
  censo.quita(nullptr, 2, true);
  ASSERT_EQ(censo.estado(2), tCensoModulos::tEstado::retirada);
  EXPECT_FALSE(censo.puedeTomarCola(2));
  EXPECT_TRUE(censo.puedeTomarCola(3));
  for (long long d : {(1LL << 32) + 2, -(1LL << 32) + 2, (1LL << 33) + 2}) {
    EXPECT_EQ(censo.estado(d), tCensoModulos::tEstado::libre) << d;
    EXPECT_TRUE(censo.puedeTomarCola(d)) << d;
  }
}

}  // namespace
}  // namespace coretest
