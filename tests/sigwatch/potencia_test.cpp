// Output-power orders and the attenuation status on test databases and the
// fake clock, also with the module database locked.
#include <gtest/gtest.h>

#include "banco_sigwatch.h"
#include "log_capture.h"
#include "sigwatch/potencia.h"

namespace {

using namespace norva;

class Potencia : public banco::Sigwatch {
 protected:
  void orden(int dir, int objetivo) {
    tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (" + std::to_string(dir) + ", '" +
                 std::to_string(objetivo) + "')");
  }
  size_t ordenes() { return tralun_.query("SELECT 1 FROM ordenCambiarPotSalida").size(); }
};

TEST_F(Potencia, FirstStepByDistanceFromTheTarget) {
  struct {
    int nivel, a;
    const char* esperado;  // nullptr: the order ends at once
  } casos[] = {{5049, 20, nullptr}, {5050, 20, "21"}, {5300, 20, "29"}, {4850, 20, "16"},
               {4900, 20, "17"},    {4951, 20, nullptr}, {5000, 20, nullptr}, {5300, 46, nullptr},
               {4000, 0, nullptr},  {2000, 10, "0"}};
  for (const auto& c : casos) {
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("DELETE FROM ordenCambiarPotSalida");  // each case a fresh order
    status_.exec("DELETE FROM paramStatus");
    sw_.potencia.clear();
    atte(3, c.a);
    orden(3, 5000);
    checkAttenuation(sw_, 3, c.nivel);
    if (c.esperado) {
      EXPECT_EQ(cambios(), (std::vector<std::string>{std::string("3:KOP_12=") + c.esperado})) << c.nivel;
      EXPECT_EQ(paramStatus("atenuation_status"), "1");
      EXPECT_EQ(ordenes(), 1u) << "the order stays until it ends";
    } else {
      EXPECT_TRUE(cambios().empty()) << c.nivel;
      EXPECT_EQ(paramStatus("atenuation_status"), "0");
      EXPECT_EQ(ordenes(), 0u);
      EXPECT_FALSE(sw_.potencia[3].activo);
    }
  }
}

TEST_F(Potencia, StepsEveryFifteenSecondsUntilNearAndNeverTakesAnEndedOrderAgain) {
  atte(3, 20);
  orden(3, 5000);
  checkAttenuation(sw_, 3, 4850);  // step down: 16
  ASSERT_EQ(cambios(), (std::vector<std::string>{"3:KOP_12=16"}));
  aplicaCambios();
  reloj_.advance(10);
  checkAttenuation(sw_, 3, 5300);
  EXPECT_TRUE(cambios().empty()) << "15 s between steps";
  reloj_.advance(5);
  checkAttenuation(sw_, 3, 5300);  // after a step down only one step up
  EXPECT_EQ(cambios(), (std::vector<std::string>{"3:KOP_12=17"}));
  aplicaCambios();
  reloj_.advance(15);
  checkAttenuation(sw_, 3, 5020);
  EXPECT_EQ(paramStatus("atenuation_status"), "0");
  EXPECT_EQ(ordenes(), 0u);
  for (int i = 0; i < 4; ++i) {
    reloj_.advance(15);
    checkAttenuation(sw_, 3, 7000);
  }
  EXPECT_TRUE(cambios().empty());
  EXPECT_EQ(paramStatus("atenuation_status"), "0");
}

TEST_F(Potencia, ElevenChangesEndTheOrder) {
  atte(3, 20);
  orden(3, 5000);
  int pasos = 0;
  for (int i = 0; i < 20; ++i) {
    checkAttenuation(sw_, 3, 6000);
    if (!cambios().empty()) ++pasos;
    tralun_.exec("DELETE FROM variableModuloModif");  // applied, level unmoved
    reloj_.advance(15);
  }
  EXPECT_EQ(pasos, 11);
  EXPECT_FALSE(sw_.potencia[3].activo);
  EXPECT_EQ(ordenes(), 0u);
}

// The controller restarted (its memory gone) between steps, again and
// again: the order still gets eleven changes in all. The next order, even
// one that gets the same row id, gets its own eleven.
TEST_F(Potencia, RestartsKeepTheChangeCount) {
  atte(3, 20);
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    orden(3, 5000);
    EXPECT_EQ(*tralun_.query("SELECT idOrdenCambiarPotSalida FROM ordenCambiarPotSalida")[0][0], "1");
    int pasos = 0;
    for (int i = 0; i < 30; ++i) {
      if (i % 2 == 1) sw_.potencia.clear();  // restart
      checkAttenuation(sw_, 3, 6000);
      if (!cambios().empty()) ++pasos;
      tralun_.exec("DELETE FROM variableModuloModif");  // applied, level unmoved
      reloj_.advance(15);
    }
    EXPECT_EQ(pasos, 11);
    EXPECT_EQ(ordenes(), 0u);
    EXPECT_EQ(paramStatus("atenuation_status"), "0");
  }
}

TEST_F(Potencia, ANewerOrderReplacesTheTargetAndTheOthersGo) {
  atte(3, 20);
  orden(3, 5000);
  orden(3, 6000);
  orden(4, 6000);
  checkAttenuation(sw_, 3, 5300);
  EXPECT_EQ(sw_.potencia[3].objetivo, 5000) << "the first row returned sets the target";
  EXPECT_EQ(tralun_.query("SELECT idTralun, valor FROM ordenCambiarPotSalida ORDER BY 1").size(), 2u);
  EXPECT_EQ(*tralun_.query("SELECT valor FROM ordenCambiarPotSalida WHERE idTralun = 3")[0][0], "5000");
  aplicaCambios();
  orden(3, 4000);
  reloj_.advance(15);
  checkAttenuation(sw_, 3, 5300);
  EXPECT_EQ(sw_.potencia[3].objetivo, 4000);
  EXPECT_EQ(sw_.potencia[3].pasos, 1) << "a new order restarts the step count";
  EXPECT_EQ(*tralun_.query("SELECT valor FROM ordenCambiarPotSalida WHERE idTralun = 3")[0][0], "4000");
}

TEST_F(Potencia, PendingChangeOrMissingAttenuationSkipsTheStep) {
  orden(3, 5000);
  checkAttenuation(sw_, 3, 6000);  // no "atte": silent
  EXPECT_TRUE(sw_.potencia[3].activo);
  atte(3, 20);
  tralun_.exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
               "VALUES ('KOP_12', 3, '25', '0')");
  testsupport::LogCapture log;
  checkAttenuation(sw_, 3, 6000);
  EXPECT_TRUE(log.has("checkAttenuation: Ya hay alguna orden de modificacion de atenuacion del modulo 3. fin POT"))
      << log.dump();
  EXPECT_EQ(sw_.potencia[3].pasos, 0);
}

// The module database locked for 5 s while an order is carried out: no
// order is lost, none is taken twice, and no step is lost or doubled.
TEST_F(Potencia, DatabaseLockedForFiveSecondsLosesAndDoublesNothing) {
  atte(3, 20);
  orden(3, 5000);
  testing::internal::CaptureStderr();
  // Locked at every point of the first steps in turn: each statement meets
  // the lock once, which lasts 5 s of the fake clock.
  size_t cambiosHechos = 0;
  for (int punto = 0; punto < 30; ++punto) {
    bool bloqueado = false;
    time_t desbloqueo = 0;
    reloj_.onSleep([&] {
      if (bloqueado && reloj_.now() >= desbloqueo) {
        tralun_.unlock();
        bloqueado = false;
      }
    });
    if (punto < 12 && punto % 3 == 0) {
      tralun_.lock();
      bloqueado = true;
      desbloqueo = reloj_.now() + 5;
    }
    // More attenuation, less level.
    const int a = std::stoi(*tralun_.query("SELECT valor FROM variableModulo WHERE alias = 'atte'")[0][0]);
    checkAttenuation(sw_, 3, 8000 - 100 * a);
    if (bloqueado) {
      tralun_.unlock();
      bloqueado = false;
    }
    reloj_.onSleep(nullptr);
    EXPECT_LE(cambios().size(), 1u) << "one change at a time";
    cambiosHechos += cambios().size();
    aplicaCambios();
    reloj_.advance(15);
  }
  testing::internal::GetCapturedStderr();
  // One order, carried out to its end once, with at most 11 changes.
  EXPECT_GE(cambiosHechos, 3u);
  EXPECT_LE(cambiosHechos, 11u);
  EXPECT_FALSE(sw_.potencia[3].activo);
  EXPECT_EQ(ordenes(), 0u);
  EXPECT_EQ(paramStatus("atenuation_status"), "0");
}

TEST_F(Potencia, EndedOrderWhoseDeleteFailedIsDeletedLaterNotRetaken) {
  atte(3, 20);
  orden(3, 5000);
  checkAttenuation(sw_, 3, 5300);
  aplicaCambios();
  reloj_.advance(15);
  // The delete at the end meets a lock longer than its attempts.
  testing::internal::CaptureStderr();
  reloj_.onSleep([&] {});
  tralun_.exec("CREATE TRIGGER no_borra BEFORE DELETE ON ordenCambiarPotSalida BEGIN SELECT RAISE(ABORT, 'busy'); END");
  checkAttenuation(sw_, 3, 5010);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sw_.potencia[3].activo);
  EXPECT_EQ(ordenes(), 1u);
  tralun_.exec("DROP TRIGGER no_borra");
  reloj_.advance(15);
  checkAttenuation(sw_, 3, 7000);
  EXPECT_EQ(ordenes(), 0u);
  EXPECT_FALSE(sw_.potencia[3].activo) << "an ended order is not taken again";
  EXPECT_TRUE(cambios().empty());
}

TEST_F(Potencia, ParamStatusIsInsertedOnceThenUpdated) {
  grabaParamStatus(status_.handle(), "atenuation_status", "0", 1);
  reloj_.advance(7);
  grabaParamStatus(status_.handle(), "atenuation_status", "1", 1);
  auto r = status_.query("SELECT time, valor FROM paramStatus WHERE nombre = 'atenuation_status'");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(*r[0][0], std::to_string(reloj_.now()));
  EXPECT_EQ(*r[0][1], "1");
}

}  // namespace
