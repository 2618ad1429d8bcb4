// Automatic gain control on a test database and the fake clock.
#include <gtest/gtest.h>

#include "banco_sigwatch.h"
#include "log_capture.h"
#include "sigwatch/cag.h"

namespace {

using namespace norva;

class Cag : public banco::Sigwatch {
 protected:
  Cag() {
    sw_.ajustes.cagActivo = true;
    sw_.ajustes.cagMinAna = 4000;
    sw_.ajustes.cagMaxAna = 6000;
    sw_.ajustes.cagMinDig = 5000;
    sw_.ajustes.cagMaxDig = 7000;
  }
  // Readings of `nivel` every 5 s until a change is queued or `n` readings.
  void lecturas(int dir, int nivel, int n, int factor = 1) {
    for (int i = 0; i < n; ++i) {
      doCAGmodulo(sw_, dir, nivel, 0, factor);
      reloj_.advance(5);
    }
  }
  // Readings of `nivel` every `cada` s until a change is queued: the
  // seconds that took on the monotonic clock, or -1 after `limite` s.
  int64_t segundosHastaCambio(int dir, int nivel, int cada, int limite) {
    const uint64_t desde = reloj_.monotonicMicros();
    for (int t = cada; t <= limite; t += cada) {
      reloj_.advance(uint64_t(cada));
      doCAGmodulo(sw_, dir, nivel, 0, 1);
      if (!cambios().empty()) return int64_t((reloj_.monotonicMicros() - desde) / 1000000u);
    }
    return -1;
  }
};

TEST(CagDesviacion, DeviationInPercentOfTheHalfWidth) {
  struct {
    int nivel, min, max;
    double d;
  } casos[] = {{5000, 4000, 6000, 0},   {4000, 4000, 6000, 0},   {3800, 4000, 6000, 20},
               {3400, 4000, 6000, 60},  {2000, 4000, 6000, 200}, {6500, 4000, 6000, 50},
               // Far outside with a narrow window: no overflow in 64 bits.
               {-2000000000, 0, 1, 4e11}};
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(desviacionCAG(c.nivel, c.min, c.max), c.d) << c.nivel;
}

TEST_F(Cag, WindowWithEqualOrCrossedBoundsTakesNoAction) {
  atte(3, 10);
  testsupport::LogCapture log;
  for (int max : {4000, 3000}) {
    sw_.ajustes.cagMaxAna = max;
    lecturas(3, 1000, 5);
    EXPECT_TRUE(log.has("doCAGmodulo: cagMin(4000) > cagMax(" + std::to_string(max) + "). rango mal definido"))
        << log.dump();
  }
  EXPECT_TRUE(cambios().empty());
  EXPECT_TRUE(sw_.cag.empty());
}

TEST_F(Cag, SpikeFilterNeedsThreeReadingsAndFifteenSecondsOutside) {
  atte(3, 10);
  doCAGmodulo(sw_, 3, 5000, 0, 1);  // inside
  reloj_.advance(5);
  doCAGmodulo(sw_, 3, 3400, 0, 1);
  reloj_.advance(5);
  doCAGmodulo(sw_, 3, 3400, 0, 1);
  EXPECT_TRUE(cambios().empty()) << "two readings outside are a spike";
  reloj_.advance(4);
  doCAGmodulo(sw_, 3, 3400, 0, 1);  // third reading, but 14 s since inside
  EXPECT_TRUE(cambios().empty());
  reloj_.advance(1);
  doCAGmodulo(sw_, 3, 3400, 0, 1);
  EXPECT_EQ(cambios(), (std::vector<std::string>{"3:KOP_12=11"}));
  // An almost-inside reading does not count as outside.
  EXPECT_EQ(sw_.cag[3].lecturasFuera, 4);
  reloj_.advance(20);
  doCAGmodulo(sw_, 3, 3800, 0, 1);
  EXPECT_EQ(sw_.cag[3].lecturasFuera, 0);
  EXPECT_EQ(sw_.cag[3].numOrdenCag, 1) << "almost inside keeps the count of decisions";
}

TEST_F(Cag, NewAttenuationBySideDistanceAndFactor) {
  struct {
    int a, anterior, nivel, factor;
    const char* esperado;  // nullptr: no row
  } casos[] = {
      {10, 0, 1000, 1, "28"},   // far below: (46 - 10) / 2 up
      {10, 0, 1000, -1, "0"},   // the other way, clamped
      {20, 20, 9000, 1, "11"},  // far above, no earlier step: |20/2 - 1|
      {20, 10, 9000, 1, "15"},  // far above: half the last move
      {10, 0, 3400, 1, "11"},   // near: one step
      {10, 0, 6600, 1, "9"},
      {46, 0, 3400, 1, nullptr},  // 47 clamped to 46: nothing to send
  };
  for (const auto& c : casos) {
    tralun_.exec("DELETE FROM variableModuloModif");
    sw_.cag.clear();
    atte(3, c.a);
    sw_.cag[3].atenuacionAnterior = c.anterior;
    lecturas(3, c.nivel, 4, c.factor);
    if (c.esperado) {
      EXPECT_EQ(cambios(), (std::vector<std::string>{std::string("3:KOP_12=") + c.esperado})) << c.a << " " << c.nivel;
    } else {
      EXPECT_TRUE(cambios().empty());
    }
    EXPECT_EQ(sw_.cag[3].numOrdenCag, 1) << "the decision counts";
  }
}

TEST_F(Cag, OneWaitingChangePerModuleAndNoneWithoutAttenuation) {
  testsupport::LogCapture log;
  lecturas(3, 3400, 4);
  EXPECT_TRUE(log.has("doCAGmodulo: No se encuentra valor de atenuacion del modulo 3 fin CAG")) << log.dump();
  atte(3, 10);
  tralun_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
               "VALUES ('KOP_12', 3, '12', '0')");
  lecturas(3, 3400, 2);
  EXPECT_TRUE(log.has("doCAGmodulo: Ya hay alguna orden de modificacion de atenuacion del modulo 3. fin CAG"));
  EXPECT_EQ(cambios().size(), 1u);
  EXPECT_EQ(sw_.cag[3].numOrdenCag, 0);
}

TEST_F(Cag, GiveUpAfterElevenDecisionsUntilTenMinutesOrANewWindow) {
  atte(3, 10);
  testsupport::LogCapture log;
  int decisiones = 0;
  for (int i = 0; i < 200 && decisiones < 11; ++i) {
    doCAGmodulo(sw_, 3, 3400, 0, 1);
    if (!cambios().empty()) {
      ++decisiones;
      aplicaCambios();  // the level does not move
    }
    reloj_.advance(5);
  }
  ASSERT_EQ(sw_.cag[3].numOrdenCag, 11);
  lecturas(3, 3400, 6);
  EXPECT_TRUE(log.has("doCAGmodulo: IMPOSIBLE METER modulo 3 en rango definido")) << log.dump();
  EXPECT_TRUE(cambios().empty());
  // A new window: decisions start again.
  sw_.ajustes.cagMinAna = 4100;
  lecturas(3, 3400, 1);
  EXPECT_EQ(cambios().size(), 1u);
  EXPECT_EQ(sw_.cag[3].numOrdenCag, 1);
  aplicaCambios();
  // Same again with the window kept: 600 s after the last decision.
  sw_.cag[3].numOrdenCag = 11;
  log.clear();
  lecturas(3, 3400, 20);
  EXPECT_TRUE(log.has("doCAGmodulo: IMPOSIBLE METER modulo 3 en rango definido"));
  EXPECT_TRUE(cambios().empty());
  reloj_.advance(600);
  lecturas(3, 3400, 1);
  EXPECT_EQ(cambios().size(), 1u);
}

// The wall clock set back or forward an hour (the scheduler sets it from a
// module) at the start of each wait of the gain control: the 15 s outside
// after the last reading inside, the 15 s hold-off after a decision and the
// 600 s of giving up each keep their length, neither stopping the control
// for the hour nor ending sooner.
TEST_F(Cag, EachWaitKeepsItsLengthWhenTheWallClockIsSet) {
  for (const int64_t salto : {int64_t{-3600}, int64_t{3600}}) {
    SCOPED_TRACE("wall clock set by " + std::to_string(salto) + " s");
    tralun_.exec("DELETE FROM variableModuloModif");
    sw_.cag.clear();
    atte(3, 10);
    doCAGmodulo(sw_, 3, 5000, 0, 1);  // inside
    reloj_.stepWall(salto);
    EXPECT_EQ(segundosHastaCambio(3, 3400, 3, 7200), 15) << "15 s outside";
    aplicaCambios();
    reloj_.stepWall(salto);
    EXPECT_EQ(segundosHastaCambio(3, 3400, 3, 7200), 15) << "hold-off after a decision";
    aplicaCambios();
    while (sw_.cag[3].numOrdenCag < 11) {
      ASSERT_EQ(segundosHastaCambio(3, 3400, 5, 7200), 15);
      aplicaCambios();
    }
    reloj_.stepWall(salto);
    EXPECT_EQ(segundosHastaCambio(3, 3400, 5, 7200), 600) << "giving up";
    EXPECT_EQ(sw_.cag[3].numOrdenCag, 1);
  }
}

// Started soon after boot, when the monotonic reading is still below the
// waits: a module never inside and with no decision yet is not held off,
// its third reading outside decides.
TEST_F(Cag, AModuleWithNoDecisionYetDecidesSoonAfterBoot) {
  atte(3, 10);
  monotonicoTrasArranque(0);
  lecturas(3, 3400, 3);
  EXPECT_EQ(cambios(), (std::vector<std::string>{"3:KOP_12=11"}));
}

TEST_F(Cag, SwitchedOffForgetsEveryModule) {
  atte(3, 10);
  lecturas(3, 5000, 1);
  EXPECT_EQ(sw_.cag.size(), 1u);
  sw_.ajustes.cagActivo = false;
  lecturas(4, 1000, 1);
  EXPECT_TRUE(sw_.cag.empty());
}

TEST_F(Cag, LockedQueueDecidesNothing) {
  atte(3, 10);
  lecturas(3, 3400, 2);
  // The queue cannot be read: a change may be waiting there, so none is added.
  testing::internal::CaptureStderr();
  tralun_.lock();
  doCAGmodulo(sw_, 3, 3400, 0, 1);
  tralun_.unlock();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cambios().empty());
  EXPECT_EQ(sw_.cag[3].numOrdenCag, 0);
  doCAGmodulo(sw_, 3, 3400, 0, 1);
  EXPECT_EQ(cambios().size(), 1u);
}

}  // namespace
