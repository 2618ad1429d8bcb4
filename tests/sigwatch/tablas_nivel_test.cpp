// The type id of the "nivelrf" variable for every model id, the models
// without one included.
#include <gtest/gtest.h>

#include <string>

#include "sigwatch/nivel.h"

namespace tablasnivel {
namespace {

TEST(TablasNivel, NivelrfVariableOfEveryModel) {
  for (int modelo = -2; modelo <= 40; ++modelo) {
    const char* esperado = nullptr;
    switch (modelo) {
      case 4: case 8: case 10: case 12: esperado = "ZUB9_77"; break;
      case 9: case 13: esperado = "QIN9_77"; break;
      case 14: case 15: case 18: esperado = "ZOX9_77"; break;
      default: break;
    }
    const char* nombre = norva::nombreVariableNivel(modelo);
    if (esperado == nullptr) {
      EXPECT_EQ(nombre, nullptr) << modelo << ": " << (nombre ? nombre : "");
    } else {
      EXPECT_STREQ(nombre, esperado) << modelo;
    }
  }
}

}  // namespace
}  // namespace tablasnivel
