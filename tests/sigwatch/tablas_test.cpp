// The RF level controller's tables and thresholds read whole: the level
// variable's type id for every model, and the gain control's levels swept
// across every boundary (inside, almost inside, the one-step and the long
// step distance) on both windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco_sigwatch.h"
#include "sigwatch/cag.h"
#include "sigwatch/nivel.h"

namespace {

using namespace norva;

TEST(SigwatchTablas, LevelVariableOfEveryModel) {
  for (int modelo = -1; modelo <= 40; ++modelo) {
    const char* esperado = nullptr;
    if (modelo == 4 || modelo == 8 || modelo == 10 || modelo == 12) esperado = "ZUB9_77";
    if (modelo == 9 || modelo == 13) esperado = "QIN9_77";
    if (modelo == 14 || modelo == 15 || modelo == 18) esperado = "ZOX9_77";
    const char* tipo = nombreVariableNivel(modelo);
    if (esperado == nullptr) {
      EXPECT_EQ(tipo, nullptr) << modelo;
    } else {
      ASSERT_NE(tipo, nullptr) << modelo;
      EXPECT_STREQ(tipo, esperado) << modelo;
    }
  }
}

class CagTabla : public banco::Sigwatch {
 protected:
  CagTabla() {
    sw_.ajustes.cagActivo = true;
    sw_.ajustes.cagMinAna = 4000;
    sw_.ajustes.cagMaxAna = 6000;
    sw_.ajustes.cagMinDig = 5000;
    sw_.ajustes.cagMaxDig = 7000;
  }
  // Four readings 5 s apart of a fresh module with attenuation 10 (the
  // previous one 0), 20 s after its last reading inside: the change queued,
  // "" when none.
  std::string decide(int nivel, int tipoCanal) {
    tralun_.exec("DELETE FROM variableModuloModif");
    sw_.cag.clear();
    atte(3, 10);
    for (int i = 0; i < 4; ++i) {
      doCAGmodulo(sw_, 3, nivel, tipoCanal, 1);
      reloj_.advance(5);
    }
    const auto c = cambios();
    return c.empty() ? "" : c.front();
  }
};

// Window 4000..6000: inside strictly between the bounds; a deviation up to 50
// (the integer quotient truncated) almost inside; beyond, one step, and with
// a deviation above 100 the long step: (46 - 10) / 2 up, (10 - 0) / 2 down.
TEST_F(CagTabla, EveryBoundaryOfTheAnalogWindow) {
  const struct {
    int nivel;
    const char* cambio;
  } casos[] = {
      {2000, "3:KOP_12=28"}, {2989, "3:KOP_12=28"}, {2990, "3:KOP_12=28"}, {2991, "3:KOP_12=11"},
      {3000, "3:KOP_12=11"}, {3489, "3:KOP_12=11"}, {3490, "3:KOP_12=11"}, {3491, ""},
      {3500, ""},            {3999, ""},            {4000, ""},            {4001, ""},
      {5000, ""},            {5999, ""},            {6000, ""},            {6001, ""},
      {6500, ""},            {6509, ""},            {6510, "3:KOP_12=9"},  {6511, "3:KOP_12=9"},
      {7000, "3:KOP_12=9"},  {7009, "3:KOP_12=9"},  {7010, "3:KOP_12=5"},  {9000, "3:KOP_12=5"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(decide(c.nivel, 0), c.cambio) << "level " << c.nivel;
    const tEstadoCAG& e = sw_.cag[3];
    if (*c.cambio == '\0') {
      EXPECT_EQ(e.lecturasFuera, 0) << c.nivel;
      EXPECT_EQ(e.numOrdenCag, 0) << c.nivel;
    } else {
      EXPECT_EQ(e.numOrdenCag, 1) << c.nivel;
    }
  }
}

// Channel kind 0 takes the analog window, any other the digital one.
TEST_F(CagTabla, WindowByChannelKind) {
  const struct {
    int nivel, tipoCanal;
    const char* cambio;
  } casos[] = {
      {6800, 0, "3:KOP_12=9"}, {6800, 1, ""}, {6800, 2, ""}, {6800, -1, ""},
      {4400, 0, ""},           {4400, 1, "3:KOP_12=11"}, {4400, 2, "3:KOP_12=11"}, {4400, -1, "3:KOP_12=11"},
      {7600, 0, "3:KOP_12=5"}, {7600, 1, "3:KOP_12=9"},
  };
  for (const auto& c : casos) EXPECT_EQ(decide(c.nivel, c.tipoCanal), c.cambio) << c.nivel << " kind " << c.tipoCanal;
}

}  // namespace
