// The detector's output level table read whole: the level code that each
// modulated-output setting sends, and the settings outside the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sigwatch/detector_mensajes.h"

namespace tablasdetector {
namespace {

using namespace norva;

TEST(TablasDetector, LevelCodeOfEveryModulatedOutputSetting) {
  const uint8_t codigos[31] = {16,  30,  34,  38,  43,  48,  53,  58,  64,  70,  77,  84,  91,  98,  105, 112,
                               119, 126, 133, 140, 146, 152, 158, 164, 170, 175, 181, 186, 192, 198, 255};
  detector::tParametrosSalida p;
  p.frecuencia = 865000;
  for (int i = 0; i < 31; ++i) {
    p.salModulada = i;
    std::vector<uint8_t> d;
    ASSERT_TRUE(detector::datosSalida(p, d)) << i;
    ASSERT_EQ(d.size(), 13u) << i;
    EXPECT_EQ(d[4], codigos[i]) << "setting " << i;
  }
  for (int fuera : {-1000, -2, -1, 31, 32, 255, 1000}) {
    p.salModulada = fuera;
    std::vector<uint8_t> d;
    EXPECT_FALSE(detector::datosSalida(p, d)) << fuera;
    EXPECT_TRUE(d.empty()) << fuera;
  }
}

}  // namespace
}  // namespace tablasdetector
