// The thresholds of the RF level checkers at every boundary: both ends of
// the analogue and digital output windows, and each edge of the temperature
// window and of its warning bands.
#include <gtest/gtest.h>

#include "banco_checkers.h"
#include "vigil/checker_siglevel.h"

namespace umbrales {
namespace {

using namespace norva;

class Umbrales : public vigiltest::BancoCheckers {};

TEST_F(Umbrales, BothEndsOfEachOutputWindow) {
  tcheckerNivelSalida c;
  prepara(c);
  ASSERT_EQ(c.procesaParametro("vigil_minnivelsalida_ana", "60"), 1);
  ASSERT_EQ(c.procesaParametro("vigil_maxnivelsalida_ana", "80"), 1);
  ASSERT_EQ(c.procesaParametro("vigil_minnivelsalida_dig", "45.5"), 1);
  ASSERT_EQ(c.procesaParametro("vigil_maxnivelsalida_dig", "70"), 1);
  variable("KOP_3", 5, "474", "fout");
  struct Caso {
    const char* nivelLoop;  // hundredths of a dBuV, truncated to whole dBuV
    int digital;
    int resultado;
  };
  const Caso casos[] = {
      {"5999", 0, CHECK_CRITICAL}, {"6000", 0, CHECK_OK}, {"6099", 0, CHECK_OK},
      {"7999", 0, CHECK_OK},       {"8000", 0, CHECK_OK}, {"8099", 0, CHECK_OK}, {"8100", 0, CHECK_CRITICAL},
      // The digital window, whose lower end lies between two whole levels.
      {"4599", 1, CHECK_CRITICAL}, {"4600", 1, CHECK_OK}, {"7099", 1, CHECK_OK}, {"7100", 1, CHECK_CRITICAL},
      // The same levels judged by the other window.
      {"4600", 0, CHECK_CRITICAL}, {"7500", 1, CHECK_CRITICAL}, {"7500", 0, CHECK_OK},
  };
  long t = 100;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(::testing::Message() << caso.nivelLoop << (caso.digital ? " digital" : " analogue"));
    lectura(++t, 5, caso.nivelLoop, caso.digital);
    EXPECT_EQ(c.doCheck(), caso.resultado);
    EXPECT_EQ(c.valorSNMP, caso.resultado == CHECK_OK ? "(1) " : "(1) 5 ");
  }
}

TEST_F(Umbrales, EachEdgeOfTheTemperatureWindowAndItsBands) {
  // Defaults: 0 to 40 degrees, warning bands of 4 degrees inside.
  tcheckertemperatura c;
  prepara(c);
  struct Caso {
    const char* medioGrados;
    int resultado;
  };
  const Caso casos[] = {
      {"-1", CHECK_CRITICAL},  // -0.5
      {"0", CHECK_WARNING},    // 0: the minimum itself is inside
      {"7", CHECK_WARNING},    // 3.5
      {"8", CHECK_OK},         // 4: the band's edge
      {"40", CHECK_OK},        // 20
      {"72", CHECK_OK},        // 36: the band's edge
      {"73", CHECK_WARNING},   // 36.5
      {"80", CHECK_WARNING},   // 40: the maximum itself is inside
      {"81", CHECK_CRITICAL},  // 40.5
  };
  long t = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.medioGrados);
    lectura(++t, 1, "0", 0, caso.medioGrados);
    EXPECT_EQ(c.doCheck(), caso.resultado);
  }
  // A moved window: 20 to 30, bands of 1 degree.
  ASSERT_EQ(c.procesaParametro("vigil_maxtemp", "30"), 1);
  ASSERT_EQ(c.procesaParametro("vigil_mintemp", "20"), 1);
  const Caso movida[] = {
      {"39", CHECK_CRITICAL}, {"40", CHECK_WARNING}, {"41", CHECK_WARNING}, {"42", CHECK_OK},
      {"58", CHECK_OK},       {"59", CHECK_WARNING}, {"60", CHECK_WARNING}, {"61", CHECK_CRITICAL},
  };
  for (const Caso& caso : movida) {
    SCOPED_TRACE(std::string("moved ") + caso.medioGrados);
    lectura(++t, 1, "0", 0, caso.medioGrados);
    EXPECT_EQ(c.doCheck(), caso.resultado);
  }
}

}  // namespace
}  // namespace umbrales
