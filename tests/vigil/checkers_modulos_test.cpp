// The checkers of table modulo and of the bus statistics: module alarms,
// module count and the share of failed bus sends.
#include <gtest/gtest.h>

#include "banco_checkers.h"
#include "vigil/checker_modulos.h"
#include "vigil/checker_tralunstats.h"

namespace {

using namespace norva;

class CheckersModulos : public vigiltest::BancoCheckers {};

TEST_F(CheckersModulos, ModuleAlarms) {
  tcheckermodulealarm c;
  prepara(c);
  EXPECT_EQ(c.procesaParametro("vigil_enablemodulealarm", "1"), 0);

  // Empty table before any alarm: OK, and a warning line.
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_TRUE(log_.has("doCheck: No tralun module data found")) << log_.dump();

  modulo(4, "0");
  modulo(3, "4", "1", 7, 12);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo/Alarma:3/4 ");
  EXPECT_EQ(c.valorSNMP, "(2) 7_12:3/4.1 ");
  EXPECT_TRUE(log_.has("doCheck: module 3:Critical: alarm: 4"));
  EXPECT_TRUE(log_.has("doCheck: TEXT: Modulo/Alarma:3/4 "));

  // The table empties: the old verdict and texts stay.
  tralun_.exec("DELETE FROM modulo");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo/Alarma:3/4 ");

  // Negative alarm words are written unsigned; NULL columns read as 0.
  modulo(3, "0", "1", 7, 12);
  modulo(5, "-1", nullptr, 29, 2);
  modulo(6, "2", "-2", 8, 1);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo/Alarma:5/4294967295 6/2 ");
  EXPECT_EQ(c.valorSNMP, "(3) 29_2:5/4294967295.0 8_1:6/2.4294967294 ");

  tralun_.exec("UPDATE modulo SET alarmas = 0");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "");
  EXPECT_EQ(c.valorSNMP, "(3) ");
  tralun_.exec("DELETE FROM modulo");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
}

TEST_F(CheckersModulos, ModuleCount) {
  tcheckerNumModulos c;
  prepara(c);
  EXPECT_EQ(c.doCheck(), CHECK_UNKNOWN);
  EXPECT_EQ(c.valor, "NA");
  EXPECT_EQ(log_.count("doCheck: Can not find tralun modules data"), 1u);

  modulo(1);
  modulo(2);
  modulo(5);
  struct {
    const char* configurado;
    int numModulos, resultado;
  } casos[] = {{"0", 0, CHECK_OK}, {"3", 3, CHECK_CRITICAL}, {"5", 5, CHECK_OK}, {" +5x", 5, CHECK_OK},
               {"abc", 0, CHECK_OK}, {"-1", -1, CHECK_CRITICAL}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.configurado);
    log_.clear();
    EXPECT_EQ(c.procesaParametro("vigil_nummodulos", caso.configurado), 1);
    EXPECT_EQ(c.numModulos, caso.numModulos);
    EXPECT_EQ(c.doCheck(), caso.resultado);
    EXPECT_EQ(c.valor, "5");
    EXPECT_EQ(c.valorSNMP, "5");
  }
  EXPECT_TRUE(log_.has("doCheck: Number of valid modules: 4294967295 Number of modules: 5")) << log_.dump();
  EXPECT_EQ(c.procesaParametro("vigil_nummodulosx", "3"), 0);
  EXPECT_EQ(c.numModulos, -1);
  c.procesaParametro("vigil_nummodulos", "0");
  log_.clear();
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_TRUE(log_.has("doCheck: No valid modules number configured "));
}

class CheckerEstadisticas : public vigiltest::BancoCheckers {
 protected:
  void estadisticas(long time, const char* envios, const char* fallos) {
    tralun_.exec("INSERT INTO tralunStats (time, periodoIntentosEnvio, periodoIntentosFallidos) VALUES (" +
                 std::to_string(time) + ", " + vigiltest::sql(envios) + ", " + vigiltest::sql(fallos) + ")");
  }
};

TEST_F(CheckerEstadisticas, UnitShare) {
  tcheckertralunstats c;
  prepara(c);
  EXPECT_EQ(c.doCheck(), CHECK_UNKNOWN);
  EXPECT_EQ(c.valor, "NA");
  EXPECT_TRUE(log_.has("doCheck: Can not find tralun stats data"));

  struct {
    const char *envios, *fallos;
    int resultado;
    std::string valor, linea;
  } casos[] = {
      {"50", "45", CHECK_WARNING, "90", "doCheck: Warning: (failures/sends) (45/50) 90%"},
      {"100", "91", CHECK_CRITICAL, "91", "doCheck: Critical: (failures/sends) (91/100) 91%"},
      {"100", "50", CHECK_OK, "50", ""},
      // 0 sends: unknown, valor kept from the check before.
      {"0", "3", CHECK_UNKNOWN, "50", "doCheck: unknown: (failures/sends) (3/0)"},
      // NULL counters read as 0.
      {nullptr, "3", CHECK_UNKNOWN, "50", "doCheck: unknown: (failures/sends) (3/0)"},
      {"10", nullptr, CHECK_OK, "0", ""},
      // The product wraps at 32 bits: 50000000 x 100 is 705032704.
      {"100000000", "50000000", CHECK_OK, "7", ""},
  };
  long t = 1000;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.valor + " " + caso.linea);
    log_.clear();
    // The row inserted last is judged, whatever the times: one stored
    // before it while the clock ran a day ahead is not looked at.
    estadisticas(++t + 86400, "10", "10");
    estadisticas(t, caso.envios, caso.fallos);
    EXPECT_EQ(c.doCheck(), caso.resultado);
    EXPECT_EQ(c.valor, caso.valor);
    EXPECT_EQ(c.valorSNMP, "");
    if (!caso.linea.empty()) {
      EXPECT_TRUE(log_.has(caso.linea)) << log_.dump();
    }
  }
}

TEST_F(CheckerEstadisticas, ModuleShares) {
  tcheckertralunstats c;
  prepara(c);
  estadisticas(1000, "200", "10");  // 5 %
  modulo(2, "0", "0", 8, 0, "0", "0");  // no sends: skipped
  modulo(4, "0", "0", 8, 0, "4", "3");  // 75 %: warning, decides
  modulo(6, "0", "0", 8, 0, "10", "10");  // 100 %: never looked at
  EXPECT_EQ(c.doCheck(), CHECK_WARNING);
  EXPECT_EQ(c.valor, "Modulo 4: 75% tralun errors");
  EXPECT_TRUE(log_.has("doCheck: modulo 2: unknown: (fallos/envios) (0/0)")) << log_.dump();
  EXPECT_TRUE(log_.has("doCheck: module 4:Warning: (failures/sends) (3/4) 75%"));
  EXPECT_FALSE(log_.contains("module 6"));

  EXPECT_EQ(c.procesaParametro("vigil_porcentajefallostralunwarn", "80"), 1);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo 6: 100% tralun errors");
  EXPECT_TRUE(log_.has("doCheck: module 6:Critical: (failures/sends) (10/10) 100%"));

  // A negative threshold is a huge unsigned one: never exceeded. valor is
  // the last module with sends.
  EXPECT_EQ(c.procesaParametro("vigil_porcentajefallostraluncrit", "-1"), 1);
  EXPECT_EQ(c.procesaParametro("vigil_porcentajefallostralunwarn", "-5"), 1);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "Modulo 6: 100% tralun errors");
  EXPECT_EQ(c.procesaParametro("vigil_porcentajefallos", "1"), 0);

  // NULL module counters and a NULL address read as 0.
  tralun_.exec("DELETE FROM modulo");
  tralun_.exec("INSERT INTO modulo (idModulo, idTralun, intentosEnvioRealizadosTralunUltimoPeriodo, "
               "intentosEnvioFallidosTralunUltimoPeriodo) VALUES (7, NULL, '8', NULL)");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "Modulo 0: 0% tralun errors");
  tralun_.exec("UPDATE modulo SET intentosEnvioRealizadosTralunUltimoPeriodo = NULL");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_TRUE(log_.has("doCheck: modulo 0: unknown: (fallos/envios) (0/0)"));
}

}  // namespace
