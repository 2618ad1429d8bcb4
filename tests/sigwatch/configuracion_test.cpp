// The configuration's once-a-minute reads on test databases and the fake
// clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "banco_sigwatch.h"
#include "sigwatch/configuracion.h"

namespace {

using namespace norva;

class Configuracion : public banco::Sigwatch {
 protected:
  // Calls `lee` every 5 s (one pass) until it takes the new value: the
  // seconds that took on the monotonic clock, or -1 after `limite` s.
  int64_t segundosHastaLeer(const std::function<bool()>& lee, int limite) {
    const uint64_t desde = reloj_.monotonicMicros();
    for (int t = 5; t <= limite; t += 5) {
      reloj_.advance(5);
      if (lee()) return int64_t((reloj_.monotonicMicros() - desde) / 1000000u);
    }
    return -1;
  }
};

// The wall clock set back or forward an hour (the scheduler sets it from a
// module) right after a read: each reader reads again 60 s after its last
// read, neither keeping old settings for the hour nor reading sooner.
TEST_F(Configuracion, EachReaderReadsAgainAMinuteLaterWhenTheWallClockIsSet) {
  config("siglevelctl_offsetrf", "1");
  config("canalinfo_volumen", "1");
  struct {
    const char* nombre;
    const char* clave;
    std::function<bool()> lee;  // true once the value 2 is taken
  } lectores[] = {
      {"leeConfig", "siglevelctl_offsetrf",
       [this] {
         leeConfig(sw_, "", "ERR", 0);
         return sw_.ajustes.offsetRF == 200;
       }},
      {"leeConfigCanalInfo", "canalinfo_volumen", [this] { return leeConfigCanalInfo(sw_, "KRO-330"); }},
  };
  for (const auto& l : lectores) {
    for (const int64_t salto : {int64_t{-3600}, int64_t{3600}}) {
      SCOPED_TRACE(std::string(l.nombre) + ", wall clock set by " + std::to_string(salto) + " s");
      sw_.ajustes = tAjustes();
      config_.exec(std::string("UPDATE configuracion SET valor = '1' WHERE nombre = '") + l.clave + "'");
      l.lee();  // the first read
      config_.exec(std::string("UPDATE configuracion SET valor = '2' WHERE nombre = '") + l.clave + "'");
      reloj_.stepWall(salto);
      EXPECT_EQ(segundosHastaLeer(l.lee, 7200), 60);
    }
  }
}

// Started within a minute of boot, when the monotonic reading is still
// below the period: the first pass reads both at once.
TEST_F(Configuracion, TheFirstPassReadsBothSoonAfterBoot) {
  config("siglevelctl_offsetrf", "1");
  config("canalinfo_volumen", "1");
  monotonicoTrasArranque(0);
  leeConfig(sw_, "", "ERR", 0);
  EXPECT_EQ(sw_.ajustes.offsetRF, 100);
  EXPECT_TRUE(leeConfigCanalInfo(sw_, "KRO-330"));
  EXPECT_EQ(sw_.ajustes.salida.volumen, 1);
}

}  // namespace
