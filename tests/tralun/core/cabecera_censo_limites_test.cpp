// The census of the modules at its edges: modules taken off the rack while
// the module database is held past the wait, and a bus that does not answer
// while the rows of an earlier run are stored only.
#include "banco_cabecera.h"

#include <string>
#include <utility>
#include <vector>

#include "sys/clock.h"
#include "tralun/censo_modulos.h"

using namespace norva_modules;

namespace coretest {
namespace {

class CensoLimites : public BancoEnMarcha {
 protected:
  // Rows of modules 1..n as an earlier run left them, each with a variable.
  void filasGuardadas(int n) {
    for (int d = 1; d <= n; ++d) filaModulo(std::to_string(d), kTipoFalso, d);
    moduloDb_->exec("UPDATE modulo SET idModulo = idTralun");
    for (int d = 1; d <= n; ++d)
      moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', " +
                      std::to_string(d) + ", 'v')");
  }
  // Rows of address `d` in the four tables of a module, in one select.
  size_t filasDe(int d) {
    const std::string n = std::to_string(d);
    return cuenta("SELECT idTralun FROM modulo WHERE idTralun = " + n +
                  " UNION ALL SELECT dirTralun FROM variableModulo WHERE dirTralun = " + n +
                  " UNION ALL SELECT dirTralun FROM variableModuloModif WHERE dirTralun = " + n +
                  " UNION ALL SELECT idTralun FROM ordenActfirmware WHERE idTralun = " + n);
  }
};

// The start meets the module database held for good; past the wait the
// modules are identified and stepped. Two of them are then taken off the
// rack: their removals meet the hold like every other statement on the file,
// one attempt without pause each, so the cycle does not grow by their
// attempts; their rows leave once the hold ends.
TEST_F(CensoLimites, ModulesPulledDuringAHoldPastTheWaitCostNoPauses) {
  filasGuardadas(4);
  for (int d = 1; d <= 4; ++d) falso(uint32_t(d), kTipoFalso, uint8_t(d));
  moduloDb_->lock();
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  hastaPasados(c, inicio, tCensoModulos::kEsperaMaxima + 30, 5000);
  ASSERT_TRUE(hasta(c, 50, [&] { return modulo(1) && modulo(2) && modulo(3) && modulo(4); })) << log_.dump();

  rack_->pullModule(3);
  rack_->pullModule(4);
  clock_->clearSleeps();
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getModulo(3) == nullptr && c.getNumModulos() == 2; })) << log_.dump();
  hasta(c, 5, [] { return false; });
  for (uint64_t s : clock_->sleepSeconds()) EXPECT_LE(s, 2u) << log_.dump();
  EXPECT_EQ(filasDe(3), 2u);

  moduloDb_->unlock();
  const uint64_t fin = sys::monotonicSeconds();
  EXPECT_TRUE(hasta(c, 100, [&] { return filasDe(3) + filasDe(4) == 0; })) << log_.dump();
  EXPECT_LE(sys::monotonicSeconds() - fin, 20u);
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 2u);
}


// The bus does not answer the supervision broadcast while the rows of an
// earlier run are stored only: nothing is read, identified or removed. Once
// it answers, the module that left is removed with its rows and the two on
// the rack keep theirs, updated, never inserted over.
TEST_F(CensoLimites, ASilentBusRemovesNothingUntilItAnswers) {
  filasGuardadas(3);
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  encola(2, "X_2", "5");
  rack_->setAnswerSupervision(false);
  tCabecera& c = enMarcha();
  const uint64_t inicio = sys::monotonicSeconds();
  hastaPasados(c, inicio, 120);
  EXPECT_EQ(filasDe(3), 2u) << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 3u);
  rack_->setAnswerSupervision(true);
  EXPECT_TRUE(hasta(c, 50, [&] { return filasDe(3) == 0; })) << log_.dump();
  ASSERT_TRUE(hasta(c, 50, [&] { return cuenta("SELECT * FROM modulo WHERE status IS NOT NULL") == 2; }))
      << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM modulo"), 2u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE idTipoVariableModulo = 'VIEJA'"), 2u);
  // The work queued for module 2 before the start reached it.
  EXPECT_TRUE(hasta(c, 50, [&] {
    return modulo(2)->cambiosRecibidos == std::vector<std::pair<std::string, std::string>>{{"X_2", "5"}};
  })) << log_.dump();
}

}  // namespace
}  // namespace coretest
