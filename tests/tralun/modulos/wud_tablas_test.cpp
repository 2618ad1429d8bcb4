// The frequency converter's constant tables read whole: every attenuation
// with both lookups at each boundary, and every synthesiser step code.
#include <gtest/gtest.h>

#include <cstdint>

#include "tralun/modulos/wud_tablas.h"

namespace wudtablas {
namespace {

using namespace norva_modules;

const uint8_t kAtenuaciones[31] = {16,  30,  34,  38,  43,  48,  53,  58,  64,  70,  77,  84,  91,  98,  105, 112,
                                   119, 126, 133, 140, 146, 152, 158, 164, 170, 175, 181, 186, 192, 198, 255};

TEST(WudTablasCompletas, EveryAttenuationAndItsBoundaries) {
  for (uint32_t i = 0; i < 31; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wud::atenuacionDeIndice(i), kAtenuaciones[i]);
    // The first entry at least as large as the value: the entry itself, and
    // every value above the entry before it.
    EXPECT_EQ(wud::indiceAtenuacionDeValor(kAtenuaciones[i]), i);
    const uint32_t desde = i == 0 ? 0 : kAtenuaciones[i - 1] + 1u;
    EXPECT_EQ(wud::indiceAtenuacionDeValor(desde), i);
    if (i < 30) {
      EXPECT_EQ(wud::indiceAtenuacionDeValor(kAtenuaciones[i] + 1u), i + 1);
    }
  }
  for (uint32_t fuera : {31u, 32u, 255u, 100000u}) EXPECT_EQ(wud::atenuacionDeIndice(fuera), 16) << fuera;
  for (uint32_t mayor : {256u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(wud::indiceAtenuacionDeValor(mayor), 30u) << mayor;
}

TEST(WudTablasCompletas, EveryStepCode) {
  const uint32_t pasos[5] = {2000, 1000, 500, 250, 125};
  for (uint8_t codigo = 0; codigo < 32; ++codigo) {
    const uint32_t esperado = codigo >= 10 && codigo <= 14 ? pasos[codigo - 10] : 0;
    // The code is read from its low five bits.
    for (uint8_t alto : {0x00, 0x20, 0x80, 0xE0})
      EXPECT_EQ(wud::pasoDeCodigo(uint8_t(codigo | alto)), esperado) << int(codigo | alto);
  }
}

}  // namespace
}  // namespace wudtablas
