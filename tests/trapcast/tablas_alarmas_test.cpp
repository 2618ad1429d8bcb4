// The alarm name tables of a module in alarm, read whole: every bit of every
// type's table, the choice of table by type code and model index, and every
// mask of the transmodulators' second alarm word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trapcast/decodifica.h"

namespace tablasalarmas {
namespace {

using norva::decodificaAlarmasModulo;
using Nombres = std::vector<std::string>;

const Nombres kReceptor = {"TUNER ", "FRONTEND ", "TRANSPORT ", "SMARTCARD ", "SOBREMODULATION ", "RF ", "HARDWARE "};
const Nombres kTipo8 = {"TSA6057 ",          "TDA8444(V15) ",   "TDA8444(V13) ",        "EEPROM ",
                        "I2C_INTERNAL_BUS ", "I2C_STEREO_BUS ", "I2C_SUPERVISION_BUS ", "SA4700T "};
const Nombres kNuevo = {"INPUT_DATA ",  "HARDWARE ", "MULTIPLEXING_QUEUE ", "ERROR_INSERTING_DATA ",
                        "ERROR_CREATING_THE_NIT ", "TEMPERATURE ", "CAM "};
const Nombres kAntiguo = {"QAM/QPSK/OFDM_FRONT_END ", "PLL_SL2101_CONV_1 ", "PLL_SL2101_CONV_2 ", "L64777 ",
                          "TDA8444 ", "EEPROM ", "I2C_BUS_0 ", "I2C_BUS_1 "};
const Nombres kTipo29 = {"I2C_INPUT ",      "I2C_OUTPUT ",     "I2C_PLL1_INPUT ",
                         "I2C_PLL2_INPUT ", "I2C_PLL1_OUTPUT ", "I2C_PLL2_OUTPUT "};

struct Tabla {
  long tipo, modelo;
  const Nombres* nombres;
  bool segunda;  // a second word follows after ":"
};

// Every type code and model index that has a table, with its table.
std::vector<Tabla> tablas() {
  std::vector<Tabla> t;
  for (long tipo : {2L, 3L, 4L, 5L, 6L, 7L, 15L, 16L, 23L, 25L, 27L, 31L}) t.push_back({tipo, 0, &kReceptor, false});
  t.push_back({8, 0, &kTipo8, false});
  t.push_back({29, 0, &kTipo29, false});
  for (long m : {4L, 8L, 9L, 10L, 14L}) t.push_back({21, m, &kNuevo, true});
  for (long m : {15L, 16L, 17L}) t.push_back({21, m, &kNuevo, false});
  for (long m : {0L, 1L, 2L, 3L, 5L, 6L, 7L}) t.push_back({21, m, &kAntiguo, false});
  return t;
}

TEST(TablasAlarmas, EachBitSelectsItsNameInEveryTable) {
  for (const Tabla& t : tablas()) {
    SCOPED_TRACE("type " + std::to_string(t.tipo) + " model " + std::to_string(t.modelo));
    const std::string cola = t.segunda ? ":" : "";
    const Nombres& n = *t.nombres;
    std::string todos;
    for (size_t bit = 0; bit < n.size(); ++bit) {
      EXPECT_EQ(decodificaAlarmasModulo(t.tipo, t.modelo, 1ul << bit, 0), n[bit] + cola) << "bit " << bit;
      todos += n[bit];
    }
    // All bits at once come least significant first; bits past the table
    // add nothing, alone or with the others.
    EXPECT_EQ(decodificaAlarmasModulo(t.tipo, t.modelo, 0xFFFFFFFFul, 0), todos + cola);
    const unsigned long fuera = 0xFFFFFFFFul << n.size() & 0xFFFFFFFFul;
    EXPECT_EQ(decodificaAlarmasModulo(t.tipo, t.modelo, fuera, 0), t.segunda ? ":" : "no errors");
    EXPECT_EQ(decodificaAlarmasModulo(t.tipo, t.modelo, 0, 0), t.segunda ? ":" : "no errors");
    // Every other pair of neighbours: the order follows the bits, not the call.
    for (size_t bit = 0; bit + 1 < n.size(); bit += 2)
      EXPECT_EQ(decodificaAlarmasModulo(t.tipo, t.modelo, 3ul << bit, 0), n[bit] + n[bit + 1] + cola) << "bit " << bit;
  }
}

TEST(TablasAlarmas, TypesAndModelsWithoutATable) {
  for (long tipo = -1; tipo <= 40; ++tipo) {
    bool conTabla = false;
    for (const Tabla& t : tablas()) conTabla = conTabla || t.tipo == tipo;
    if (conTabla) continue;
    EXPECT_EQ(decodificaAlarmasModulo(tipo, 0, 0xFF, 0xFFFFFF), "errors not decoded") << tipo;
  }
  for (long modelo : {-1L, 11L, 12L, 13L, 18L, 19L, 100L})
    EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0xFF, 0xFFFFFF), "errors not decoded") << modelo;
}

struct Mascara {
  unsigned long mascara;
  const char* nombre;
};
// The second word, in its order of appearance.
const Mascara kSegunda[] = {
    {0x800000, "COMMON_INTERFACE "}, {0x8000, "INPUT_ERROR_RATE_TOO_HIGH "},
    {0x800, "SDT "},                 {0x400, "NIT "},
    {0x200, "PAT/PMT "},             {0x100, "CAT "},
    {0x80, "TOT "},                  {0x40, "NIT_FILE "},
    {0x20, "NIT_CONTROLLER_DESIGNATOR "}, {0x10, "INSERTION_INTERVAL "},
    {0x2, "PROTOCOL_CONTROL "},
};

TEST(TablasAlarmas, EveryMaskOfTheSecondWord) {
  // Model indexes 10 and 14 read the common-interface bit; 4, 8 and 9 do not.
  for (long modelo : {4L, 8L, 9L, 10L, 14L}) {
    SCOPED_TRACE("model " + std::to_string(modelo));
    const bool conCI = modelo >= 10;
    std::string todos = ":";
    unsigned long palabra = 0;
    for (const Mascara& m : kSegunda) {
      const bool cuenta = conCI || m.mascara != 0x800000;
      EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0, m.mascara), cuenta ? std::string(":") + m.nombre : ":")
          << std::hex << m.mascara;
      // With the first word's bit 1 in front.
      EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0x2, m.mascara),
                std::string("HARDWARE :") + (cuenta ? m.nombre : ""))
          << std::hex << m.mascara;
      if (cuenta) todos += m.nombre;
      palabra |= m.mascara;
    }
    EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0, palabra), todos);
    // The bits between the masks name nothing.
    EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0, 0xFFFFFFFFul & ~palabra), ":");
    EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0, 0xFFFFFFFFul), todos);
  }
  // The old series and indexes past 14 have no second word.
  for (long modelo : {0L, 1L, 2L, 3L, 5L, 6L, 7L, 15L, 16L, 17L})
    for (const Mascara& m : kSegunda)
      EXPECT_EQ(decodificaAlarmasModulo(21, modelo, 0, m.mascara), "no errors") << modelo << " " << m.nombre;
  // Another type ignores the second word.
  EXPECT_EQ(decodificaAlarmasModulo(3, 0, 1, 0xFFFFFF), "TUNER ");
}

}  // namespace
}  // namespace tablasalarmas
