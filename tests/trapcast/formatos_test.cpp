// Texts of a module in alarm and of the unit status readings.
#include <gtest/gtest.h>

#include "trapcast/decodifica.h"
#include "trapcast/estado_unidad.h"

namespace {

using norva::decodificaAlarmasModulo;

// Each case maps a module type, a model and two alarm words to the expected text. Names of set
// bits are each followed by a space. Type 2 with no bits set gives "no errors", and combinations
// with no table give "errors not decoded".
TEST(Formatos, ModuleAlarmNames) {
  struct Caso {
    long tipo, modelo;
    unsigned long a1, a2;
    const char* texto;
  } casos[] = {
      {8, 0, 9, 0, "TSA6057 EEPROM "},
      {30, 0, 1, 0, "errors not decoded"},
      {2, 0, 0, 0, "no errors"},
      {3, 0, 0x41, 0, "TUNER HARDWARE "},
      {3, 0, 0xFFFFFFFFul, 0, "TUNER FRONTEND TRANSPORT SMARTCARD SOBREMODULATION RF HARDWARE "},
      {29, 0, 0x30, 0, "I2C_PLL1_OUTPUT I2C_PLL2_OUTPUT "},
      {21, 0, 0x8, 0x800000, "L64777 "},                       // old series: no second word
      {21, 4, 0x1, 0x800402, "INPUT_DATA :NIT PROTOCOL_CONTROL "},  // CI bit ignored on 4, 8, 9
      {21, 10, 0x0, 0x800000, ":COMMON_INTERFACE "},
      {21, 15, 0x40, 0x800000, "CAM "},                        // above 14: no second word
      {21, 11, 0x1, 0, "errors not decoded"},                  // no table for index 11
      {21, 18, 0x1, 0, "errors not decoded"},
  };
  // Type and model are printed on failure so the failing row can be found.
  for (const Caso& c : casos)
    EXPECT_EQ(decodificaAlarmasModulo(c.tipo, c.modelo, c.a1, c.a2), c.texto) << c.tipo << "_" << c.modelo;
}

TEST(Formatos, ModelNames) {
  EXPECT_EQ(norva::nombreModelo(21, 0), "KEL");
  EXPECT_EQ(norva::nombreModelo(3, 0), "XEV");
  // Negative, large and unnamed types all fall back to "not available".
  for (long t : {-1L, 32L, 1000L, 1L}) EXPECT_EQ(norva::nombreModelo(t, 0), "not available") << t;
  EXPECT_EQ(norva::nombreModelo(21, 20), "not available");
  EXPECT_EQ(norva::nombreModelo(21, -1), "not available");
}

TEST(Formatos, UnitReadings) {
  EXPECT_EQ(norva::formateaVersionZOX("0102"), "01.02");
  // Only the first five characters count: "10203" splits into "102" and "03". Fewer than four
  // characters gives "not available".
  EXPECT_EQ(norva::formateaVersionZOX("10203"), "102.03");
  EXPECT_EQ(norva::formateaVersionZOX("1020345"), "102.03");
  for (const char* corto : {"", "1", "123"}) EXPECT_EQ(norva::formateaVersionZOX(corto), "not available") << corto;

  // The middle hex pair becomes the mantissa digits. 1F is 31, FF is capped at 99, and unreadable
  // ZZ gives 00. Input needs at least six characters, and any extra are ignored.
  EXPECT_EQ(norva::formateaBER("0A1F03"), "0A.31E-03");
  EXPECT_EQ(norva::formateaBER("0AFF03"), "0A.99E-03");
  EXPECT_EQ(norva::formateaBER("0AZZ03"), "0A.00E-03");
  EXPECT_EQ(norva::formateaBER("0A1F0312345"), "0A.31E-03");
  for (const char* corto : {"", "0A", "0A1F0"}) EXPECT_EQ(norva::formateaBER(corto), "not available") << corto;

  // The reading is in half degrees, so 61 becomes 30.5 and -3 becomes -1.5.
  EXPECT_EQ(norva::formateaTemperaturaDetector(61), "30.5C");
  EXPECT_EQ(norva::formateaTemperaturaDetector(-3), "-1.5C");
}

}  // namespace
