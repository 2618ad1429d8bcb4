// Bus statistics of the headend: table rows, purge, bad periods, the
// address-assignment periods, per-module counters and the statistics file.
#include "banco_cabecera.h"

#include <syslog.h>

using namespace norva_modules;

namespace coretest {
namespace {

class CabeceraEstadisticas : public BancoCabecera {
 protected:
  // `n` exchanges with an address that does not answer: n x 3 failed sends.
  void fallos(tCabecera& c, int n) {
    for (int i = 0; i < n; ++i) {
      mensaje r{};
      c.pideIdentificacionModulo(60, 4, &r);
    }
  }
  // `n` answered exchanges with the module at `dir`.
  void aciertos(tCabecera& c, int dir, int n) {
    for (int i = 0; i < n; ++i) {
      mensaje r{};
      ASSERT_EQ(c.pideIdentificacionModulo(dir, 4, &r), RES_OK_TRALUN);
    }
  }
  std::vector<testsupport::DbRow> filas() {
    return moduloDb_->query("SELECT time, totalIntentosEnvio, totalIntentosFallidos, periodoIntentosEnvio, "
                            "periodoIntentosFallidos, totalMensAutodirRecibidos, periodoMensAutodirRecibidos "
                            "FROM tralunStats ORDER BY idTralunStats");
  }
  static std::vector<std::string> textos(const testsupport::DbRow& r) {
    std::vector<std::string> v;
    for (const auto& c : r) v.push_back(c.value_or("NULL"));
    return v;
  }
};

TEST_F(CabeceraEstadisticas, OneRowPerPeriodWithTotalsAndPeriodValues) {
  falso(1);
  tCabecera& c = arranca();
  aciertos(c, 1, 2);
  fallos(c, 1);
  const time_t t0 = clock_->now();
  EXPECT_TRUE(c.grabaEstadisticasEnviosTralun());  // first call: at once
  aciertos(c, 1, 5);
  clock_->advance(59);
  EXPECT_TRUE(c.grabaEstadisticasEnviosTralun());  // not yet
  clock_->advance(1);
  EXPECT_TRUE(c.grabaEstadisticasEnviosTralun());
  auto f = filas();
  ASSERT_EQ(f.size(), 2u);
  const std::string s0 = std::to_string(t0), s1 = std::to_string(t0 + 60);
  EXPECT_EQ(textos(f[0]), (std::vector<std::string>{s0, "5", "3", "5", "3", "0", "0"}));
  EXPECT_EQ(textos(f[1]), (std::vector<std::string>{s1, "10", "3", "5", "0", "0", "0"}));
  EXPECT_EQ(c.getPeriodosMalos(), 1u);  // 3 of 5 failed
  EXPECT_TRUE(log_.has("grabaEstadisticasEnviosTralun: Warning: Tralun errors. Cycle number 1")) << log_.dump();
}

TEST_F(CabeceraEstadisticas, OldRowsArePurged) {
  tCabecera& c = arranca();
  const long ahora = long(clock_->now());
  moduloDb_->exec("INSERT INTO tralunStats (time) VALUES (" + std::to_string(ahora - 7201) + ")");
  moduloDb_->exec("INSERT INTO tralunStats (time) VALUES (" + std::to_string(ahora - 7200) + ")");
  c.grabaEstadisticasEnviosTralun();
  auto f = moduloDb_->query("SELECT time FROM tralunStats ORDER BY time");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(*f[0][0], std::to_string(ahora - 7200));
  EXPECT_EQ(*f[1][0], std::to_string(ahora));
}

// The module database held by another program: the row is not saved (a
// warning line) and the purge fails (its line on the error stream, then the
// system's error text); the next period saves again.
TEST_F(CabeceraEstadisticas, ALockedDatabaseLosesThePeriodsRowWithItsLines) {
  tCabecera& c = arranca();
  moduloDb_->lock();
  testing::internal::CaptureStderr();
  c.grabaEstadisticasEnviosTralun();
  const std::string err = testing::internal::GetCapturedStderr();
  moduloDb_->unlock();
  int avisos = 0;
  for (const auto& [prio, linea] : log_.lines())
    if (linea == "grabaEstadisticasEnviosTralun: Warning, impossible to save tralun stats in DB")
      avisos += prio == LOG_WARNING ? 1 : 100;
  EXPECT_EQ(avisos, 1) << log_.dump();
  const std::string linea = "Error eliminando registro de tabla tralunStats\n";
  const size_t en = err.find(linea);
  ASSERT_NE(en, std::string::npos) << err;
  EXPECT_TRUE(en == 0 || err[en - 1] == '\n') << err;
  EXPECT_GT(err.size(), en + linea.size()) << "the system's error text follows";
  EXPECT_TRUE(filas().empty());
  clock_->advance(60);
  c.grabaEstadisticasEnviosTralun();
  EXPECT_EQ(filas().size(), 1u);
}

TEST_F(CabeceraEstadisticas, BadPeriodsAddUpAndAreNeverReset) {
  falso(1);
  tCabecera& c = arranca();
  // An answered exchange is one send; an unanswered one three failed sends.
  struct {
    int aciertos, fallos;
    uint32_t malos;
  } periodos[] = {
      {0, 0, 0},   // nothing sent: never bad
      {9, 1, 0},   // 3 of 12 failed: 25 %, not bad
      {8, 1, 1},   // 3 of 11: 27 %
      {10, 0, 1},  // a good period does not reset the count
      {0, 1, 2},
  };
  for (const auto& p : periodos) {
    aciertos(c, 1, p.aciertos);
    fallos(c, p.fallos);
    c.grabaEstadisticasEnviosTralun();
    EXPECT_EQ(c.getPeriodosMalos(), p.malos);
    clock_->advance(60);
  }
}

TEST_F(CabeceraEstadisticas, AddressAssignmentPeriodsCountWhileTheyComeInARow) {
  falso(1);
  tCabecera& c = arranca();
  rack::Fault inunda;
  inunda.floodAddressAssign = 1;
  inunda.floodAddress = 0;
  const bool conAutodir[] = {true, true, false, true};
  const uint32_t esperado[] = {1, 2, 0, 1};
  for (int i = 0; i < 4; ++i) {
    if (conAutodir[i]) {
      inunda.times = 1;
      rack_->setFault(1, inunda);
    }
    aciertos(c, 1, 1);
    c.grabaEstadisticasEnviosTralun();
    EXPECT_EQ(c.getPeriodosAutodir(), esperado[i]) << i;
    clock_->advance(60);
  }
}

TEST_F(CabeceraEstadisticas, EachModuleGetsItsOwnCounters) {
  falso(2);
  falso(1);
  tCabecera& c = arranca();
  c.setNumModulos(2);
  testsupport::quietStdout([&] { c.loopIdentificacionModulos(); });
  aciertos(c, 2, 3);
  c.grabaEstadisticasEnviosTralun();
  EXPECT_EQ(modulo(2)->intentosEnvio, 4);  // identification pass included
  EXPECT_EQ(modulo(2)->intentosFallidos, 0);
  EXPECT_EQ(modulo(1)->intentosEnvio, 1);
}

TEST_F(CabeceraEstadisticas, StatisticsFileUnderItsLock) {
  const std::string fichero = root_.path("/var/stats.txt");
  tCabecera& c = arranca(fabricasFalsas, fichero);
  fallos(c, 1);
  EXPECT_TRUE(c.grabaEstadisticasEnviosTralun());
  const std::string t = std::to_string(clock_->now());
  EXPECT_EQ(testsupport::readFile(fichero), t + "\t3\t3\t3\t3\n");

  // A lock left by somebody else: no line, but the row is written.
  testsupport::writeFile(fichero + ".lck", "");
  clock_->advance(60);
  EXPECT_FALSE(c.grabaEstadisticasEnviosTralun());
  EXPECT_TRUE(log_.has("grabaEstadisticasEnviosTralun: The " + fichero + ".lck file is blocked")) << log_.dump();
  EXPECT_EQ(testsupport::readFile(fichero), t + "\t3\t3\t3\t3\n");
  EXPECT_EQ(filas().size(), 2u);
}

TEST_F(CabeceraEstadisticas, WithoutAFileNoLockIsMade) {
  tCabecera& c = arranca();
  EXPECT_TRUE(c.grabaEstadisticasEnviosTralun());
  EXPECT_EQ(filas().size(), 1u);
  EXPECT_EQ(c.getPeriodoEstadisticas(), 60);
}

}  // namespace
}  // namespace coretest
