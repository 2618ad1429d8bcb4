// The checkers of the RF level readings: output level and temperature.
#include <gtest/gtest.h>

#include "banco_checkers.h"
#include "vigil/checker_siglevel.h"

namespace {

using namespace norva;

class CheckersNiveles : public vigiltest::BancoCheckers {
 protected:
  void ventanaAnalogica(tcheckerNivelSalida& c, const char* min, const char* max) {
    EXPECT_EQ(c.procesaParametro("vigil_minnivelsalida_ana", min), 1);
    EXPECT_EQ(c.procesaParametro("vigil_maxnivelsalida_ana", max), 1);
  }
};

TEST_F(CheckersNiveles, OutputLevelOfOneModule) {
  tcheckerNivelSalida c;
  prepara(c);
  ventanaAnalogica(c, "60", "80");
  variable("KOP_3", 5, "474", "fout");
  struct {
    const char* nivelLoop;
    int digital, resultado;
    std::string valor, valorSNMP;
  } casos[] = {
      {"8599", 0, CHECK_CRITICAL, "Modulo 5(freq:474):85dBuV", "(1) 5 "},
      {"8099", 0, CHECK_OK, "OK", "(1) "},            // 80: bounds included
      {"6000", 0, CHECK_OK, "OK", "(1) "},
      {"5999", 0, CHECK_CRITICAL, "Modulo 5(freq:474):59dBuV", "(1) 5 "},
      {"-250", 0, CHECK_CRITICAL, "Modulo 5(freq:474):-2dBuV", "(1) 5 "},  // truncated toward zero
      {"7000", 1, CHECK_CRITICAL, "Modulo 5(freq:474):70dBuV", "(1) 5 "},  // digital window [0, 0]
      {nullptr, 0, CHECK_CRITICAL, "Modulo 5(freq:474):0dBuV", "(1) 5 "},
  };
  long t = 100;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.valor);
    lectura(++t, 5, caso.nivelLoop, caso.digital);
    EXPECT_EQ(c.doCheck(), caso.resultado);
    EXPECT_EQ(c.valor, caso.valor);
    EXPECT_EQ(c.valorSNMP, caso.valorSNMP);
  }
  EXPECT_EQ(c.procesaParametro("vigil_minnivelsalida_dig", "65.5"), 1);
  EXPECT_EQ(c.procesaParametro("vigil_maxnivelsalida_dig", "75"), 1);
  lectura(++t, 5, "7000", 1);
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.procesaParametro("vigil_maxnivelsalida", "75"), 0);
}

TEST_F(CheckersNiveles, EachModuleByItsNewestReading) {
  tcheckerNivelSalida c;
  prepara(c);
  ventanaAnalogica(c, "90", "70");  // swapped at the first check
  // No "fout" variable: OK even without readings.
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "OK");
  EXPECT_EQ(c.valorSNMP, "OK");
  EXPECT_EQ(c.minNivelAna, 70.0f);
  EXPECT_EQ(c.maxNivelAna, 90.0f);

  variable("KOP_3", 2, "474", "fout");
  variable("JOB_3", 4, nullptr, "FOUT");
  variable("WUD_3", 9, "610", "fout");
  variable("KOP_12", 3, "20", "atte");
  // Fewer readings than modules.
  lectura(10, 2, "9500");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "No hay lecturas niveles salida");
  EXPECT_EQ(c.valorSNMP, "No hay lecturas niveles salida");

  // The three newest readings: module 2 by its newest (95, out), module 4
  // (NULL frequency, 60, out), module 9 has none among them (counted, not
  // written); an old reading of module 9 is not read.
  lectura(1, 9, "8000");
  lectura(11, 4, "6000");
  lectura(12, 2, "8000");
  lectura(13, 2, "9500");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo(s) 2(freq:474):95dBuV 4(freq:):60dBuV");
  EXPECT_EQ(c.valorSNMP, "(3) 2 4 ");
  EXPECT_EQ(status_.statements().back(), "SELECT * FROM siglevel  ORDER BY idSigLevel DESC LIMIT 3");

  lectura(14, 9, "7500");
  lectura(15, 4, "7000");
  lectura(16, 2, "9000");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "OK");
  EXPECT_EQ(c.valorSNMP, "(3) ");
}

// The clock set a day ahead for a while and put back, while module 11 was
// out: the readings stored meanwhile hold the latest times for a day. The
// module back, its newest reading is among the n inserted last and it is
// judged by it; taken by their times, the stepped readings alone would
// leave it out ("Modulo(s)" naming no module, for a day).
TEST_F(CheckersNiveles, AModuleBackAfterAClockStepIsJudgedByItsNewestReading) {
  tcheckerNivelSalida c;
  prepara(c);
  ventanaAnalogica(c, "60", "80");
  variable("KOP_3", 2, "474", "fout");
  variable("KOP_3", 4, "482", "fout");
  const long hora = 1700000000, dia = 86400;
  lectura(hora, 2, "7000");
  lectura(hora, 4, "7000");
  for (long s = 10; s <= 60; s += 10) {  // a day ahead, module 11 out
    lectura(hora + dia + s, 2, "7000");
    lectura(hora + dia + s, 4, "7000");
  }
  variable("KOP_3", 11, "490", "fout");  // back, with the clock put back
  lectura(hora + 70, 11, "6500");
  lectura(hora + 70, 2, "7000");
  lectura(hora + 70, 4, "7000");
  EXPECT_EQ(c.doCheck(), CHECK_OK);
  EXPECT_EQ(c.valor, "OK");
  EXPECT_EQ(c.valorSNMP, "(3) ");

  lectura(hora + 80, 11, "8500");
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(c.valor, "Modulo(s) 11(freq:490):85dBuV");
  EXPECT_EQ(c.valorSNMP, "(3) 11 ");
}

TEST_F(CheckersNiveles, Temperature) {
  tcheckertemperatura c;
  prepara(c);
  EXPECT_EQ(c.doCheck(), CHECK_UNKNOWN);
  EXPECT_EQ(c.valor, "NA");
  EXPECT_TRUE(log_.has("doCheck: Can not find temperature data"));

  struct {
    const char* temperatura;
    int resultado;
    std::string valor, linea;
  } casos[] = {
      {"57", CHECK_OK, "28.50", ""},
      {"74", CHECK_WARNING, "37.00", "doCheck: Close to maximun temperature 37"},
      {"82", CHECK_CRITICAL, "41.00", "doCheck: High Temperature 41"},
      {"6", CHECK_WARNING, "3.00", "doCheck: Close to minimun temperature  3"},
      {"-2", CHECK_CRITICAL, "-1.00", "doCheck: Low Temperature -1"},
      {"8", CHECK_OK, "4.00", ""},  // the band's edge is inside
      {"57.5", CHECK_OK, "28.75", ""},
  };
  long t = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.temperatura);
    log_.clear();
    // The reading inserted last is judged, whatever the times: one stored
    // before it while the clock ran a day ahead is not read.
    lectura(++t + 86400, 1, "0", 0, "200");
    lectura(t, 1, "0", 0, caso.temperatura);
    EXPECT_EQ(c.doCheck(), caso.resultado);
    EXPECT_EQ(c.valor, caso.valor);
    EXPECT_EQ(c.valorSNMP, caso.valor);
    if (!caso.linea.empty()) {
      EXPECT_TRUE(log_.has(caso.linea)) << log_.dump();
    }
  }
}

TEST(Temperatura, WindowSettings) {
  struct {
    const char *nombre, *valor;
    float min, max, margen;
  } pasos[] = {
      {"vigil_mintemp", "50", 40, 50, 1},   // above the maximum: the window moves up
      {"vigil_maxtemp", "30", 30, 40, 1},   // below the minimum: swapped
      {"vigil_maxtemp", "60", 30, 60, 3},
      {"vigil_mintemp", "-10", -10, 60, 7},
  };
  tcheckertemperatura c;
  EXPECT_EQ(c.margen, 4.0f);
  for (const auto& p : pasos) {
    EXPECT_EQ(c.procesaParametro(p.nombre, p.valor), 1);
    EXPECT_EQ(c.minTemp, p.min) << p.nombre << " " << p.valor;
    EXPECT_EQ(c.maxTemp, p.max);
    EXPECT_EQ(c.margen, p.margen);
  }
  EXPECT_EQ(c.procesaParametro("vigil_MAXTEMP", "1"), 0);
}

}  // namespace
