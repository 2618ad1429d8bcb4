// The valorSNMP texts of the alarm controller's rows: real layouts of every
// alarm type and hostile ones, with the bitmaps, detail picks and service
// lists they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trapcast/valor_snmp.h"

namespace {

using norva::leeModulosAlarma;
using norva::leeServicios;
using norva::mapaDirecciones;

struct CasoMapa {
  const char* texto;
  std::string mapa;
};

TEST(ValorSnmp, AddressBitmaps) {
  const CasoMapa casos[] = {
      {"(3) 1 3 ", "101"},
      {"(3) 1 3 4 ", "101"},          // 4 is past the count
      {"(5) ", "00000"},               // no module listed
      {"(4) 2", "0100"},               // no closing blank
      {"(0) 1 2 ", "not available"},
      {"3 5 ", "not available"},       // no count
      {"(-3) 1 ", "not available"},    // negative count
      {"(1025) 1 ", "not available"},  // above the bus maximum
      {"(99999999999999999999) 1 ", "not available"},
      {"(1024) 1024 ", std::string(1023, '0') + "1"},
      {"(3) 0 -1 2 x 3", "011"},
      {"(3", "not available"},
      {")3(", "not available"},
      {"", "not available"},
  };
  for (const CasoMapa& c : casos) EXPECT_EQ(mapaDirecciones(c.texto), c.mapa) << c.texto;
}

TEST(ValorSnmp, ModuleAlarmBitmaps) {
  const CasoMapa casos[] = {
      {"(3) 21_4:1/5.0 21_9:3/1.8 ", "101"},
      {"(3) 21_4:1/5.0 8_0:4/9.0 ", "100"},  // address 4 ignored
      {"(2) ", "00"},
      {"(2) 21_4:2/", "01"},
      {"(2) 21_4:2", "00"},  // no '/' after the ':'
      {"(-1) 21_4:1/5.0 ", "not available"},
      {"(2000) 21_4:1/5.0 ", "not available"},
      {"(2) ::::////", "00"},
      {"(2) :1/:2/:2/:1/:1/", "11"},  // n turns only, whatever follows
  };
  for (const CasoMapa& c : casos) EXPECT_EQ(leeModulosAlarma(c.texto, {}, 1, 0).mapa, c.mapa) << c.texto;
}

TEST(ValorSnmp, ModuleAlarmDetailPick) {
  const std::string texto = "(9) 21_4:3/5.8388608 8_0:7/9.0 ";
  // First listed module in alarm.
  auto l = leeModulosAlarma(texto, {7, 3}, 1, 0);
  ASSERT_TRUE(l.detalle);
  EXPECT_EQ(l.direccion, 3);
  EXPECT_EQ(l.posicion, 2);
  EXPECT_EQ(l.tipo, 21);
  EXPECT_EQ(l.modelo, 4);
  EXPECT_EQ(l.palabra1, 5u);
  EXPECT_EQ(l.palabra2, 8388608u);
  // With the cursor on the last one sent, only a later position is taken.
  l = leeModulosAlarma(texto, {7, 3}, 1, 1);
  ASSERT_TRUE(l.detalle);
  EXPECT_EQ(l.direccion, 3);
  l = leeModulosAlarma(texto, {3, 7}, 1, 1);
  ASSERT_TRUE(l.detalle);
  EXPECT_EQ(l.direccion, 7);
  EXPECT_EQ(l.tipo, 8);
  EXPECT_EQ(l.palabra1, 9u);
  l = leeModulosAlarma(texto, {3, 7}, 2, 2);
  EXPECT_FALSE(l.detalle);
  // Not in the list: no pick.
  EXPECT_FALSE(leeModulosAlarma(texto, {4}, 1, 0).detalle);
  // Hostile pieces read as 0, never past the text.
  l = leeModulosAlarma("(3) _:1/", {1}, 1, 0);
  ASSERT_TRUE(l.detalle);
  EXPECT_EQ(l.tipo, 0);
  EXPECT_EQ(l.palabra1, 0u);
  l = leeModulosAlarma("(3) :1/", {1}, 1, 0);
  ASSERT_TRUE(l.detalle);
  EXPECT_EQ(l.modelo, 0);
}

TEST(ValorSnmp, ServiceLists) {
  auto l = leeServicios("(2) 1:2:3:4 10:0:20:5 ");
  ASSERT_TRUE(l.completa());
  ASSERT_EQ(l.servicios.size(), 2u);
  EXPECT_EQ(l.servicios[1], (std::vector<std::string>{"10", "0", "20", "5"}));

  l = leeServicios("(0) ");
  EXPECT_TRUE(l.completa());
  EXPECT_TRUE(l.servicios.empty());

  // Fewer entries than the count: the complete ones, not complete.
  l = leeServicios("(3) 1:2:3:4 5:6:7 ");
  EXPECT_TRUE(l.cuentaValida);
  EXPECT_FALSE(l.completa());
  EXPECT_EQ(l.servicios.size(), 1u);
  l = leeServicios("(1) 1:2:3:4");  // no closing blank
  EXPECT_FALSE(l.completa());
  EXPECT_TRUE(l.servicios.empty());

  // Counts that the text cannot hold size nothing.
  for (const char* hostil : {"(-1) 1:2:3:4 ", "(2147483647) 1:2:3:4 ", "(99999999999999999999) ", "(3) ::: ::: "}) {
    l = leeServicios(hostil);
    EXPECT_FALSE(l.cuentaValida) << hostil;
    EXPECT_FALSE(l.completa()) << hostil;
    EXPECT_TRUE(l.servicios.empty()) << hostil;
  }
  l = leeServicios("(2) ::: ::: ");
  EXPECT_TRUE(l.completa());
  EXPECT_EQ(l.servicios[0], (std::vector<std::string>{"", "", "", ""}));
}

}  // namespace
