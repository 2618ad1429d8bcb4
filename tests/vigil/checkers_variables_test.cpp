// The checkers of one module variable per module: CAM, BER and input signal.
#include <gtest/gtest.h>

#include <vector>

#include "banco_checkers.h"
#include "vigil/checker_variables.h"
#include "vigil/ber.h"
#include "vigil/lectura_filas.h"

namespace {

using namespace norva;

// One row of variableModulo for the variable under test: its module address and its value text,
// where a null pointer stores SQL NULL.
struct Fila {
  int dir;
  const char* valor;  // null: NULL
};

// One named case: the rows to insert, the result doCheck must return, and the valor and valorSNMP
// texts it must leave behind.
struct CasoVariable {
  const char* nombre;
  std::vector<Fila> filas;
  int resultado;
  std::string valor, valorSNMP;
};

class CheckersVariables : public vigiltest::BancoCheckers {
 protected:
  // The checker is prepared once and reused across all cases, so each case also shows that nothing
  // from the previous doCheck carries over. The table is emptied before every case.
  template <class C>
  void compruebaCasos(C& checker, const char* idVariable, const char* alias, const std::vector<CasoVariable>& casos) {
    prepara(checker);
    for (const CasoVariable& c : casos) {
      SCOPED_TRACE(c.nombre);
      tralun_.exec("DELETE FROM variableModulo");
      variable("OTRA_1", 9, "1", "otra");  // another variable of another module: never read
      for (const Fila& f : c.filas) variable(idVariable, f.dir, f.valor, alias);
      EXPECT_EQ(checker.doCheck(), c.resultado);
      EXPECT_EQ(checker.valor, c.valor);
      EXPECT_EQ(checker.valorSNMP, c.valorSNMP);
    }
  }
};

TEST_F(CheckersVariables, Cam) {
  tcheckerCAM cam;
  // CAM does not take the BER maximum, so it returns 0, unlike BER's 1 below.
  EXPECT_EQ(cam.procesaParametro("vigil_maxBER", "020105"), 0);
  // Only the exact text "1" counts as failing. Two or more failures get the "ZOX-300 CAM error"
  // label, while a single one gets only " 5". valorSNMP is "OK" only when there are no rows; with
  // rows but no failures it is empty.
  compruebaCasos(cam, "ZOX9_71", "cam",
                 {{"no row", {}, CHECK_OK, "OK", "OK"},
                  {"two failing of three", {{3, "1"}, {5, "0"}, {7, "1"}}, CHECK_CRITICAL, "ZOX-300 CAM error 3 7", "3 7 "},
                  {"single row: no label", {{5, "1"}}, CHECK_CRITICAL, " 5", "5 "},
                  {"exact comparison", {{2, "01"}, {3, "1 "}, {4, ""}, {6, nullptr}}, CHECK_OK, "OK", ""},
                  {"rebuilt from scratch", {{4, "1"}, {8, "0"}}, CHECK_CRITICAL, "ZOX-300 CAM error 4", "4 "}});
  // The identifier is matched with LIKE: any case, '_' any one character.
  tralun_.exec("DELETE FROM variableModulo");
  // "zox9x71" still matches ZOX9_71 because LIKE ignores case and '_' matches the 'x'.
  variable("zox9x71", 6, "1");
  EXPECT_EQ(cam.doCheck(), CHECK_CRITICAL);
  EXPECT_EQ(cam.valor, " 6");
}

TEST_F(CheckersVariables, BerAgainstItsMaximum) {
  tcheckerBER ber;
  // Never configured: the maximum is 0 and every reading fails; a value too
  // short to hold a reading neither fails nor passes.
  compruebaCasos(ber, "ZOX9_25", "ber",
                 {{"no row", {}, CHECK_OK, "OK", "OK"},
                  {"maximum 0", {{1, "000000"}, {2, "020105"}, {3, "0201"}, {4, ""}, {5, nullptr}}, CHECK_CRITICAL,
                   "ZOX-300 BER error 1 2", "1 2 "}});

  // The setting name is matched case-sensitively: the lowercase name is refused with 0 and leaves
  // the maximum untouched.
  EXPECT_EQ(ber.procesaParametro("vigil_maxber", "020105"), 0);
  EXPECT_EQ(ber.procesaParametro("vigil_maxBER", "020105"), 1);
  EXPECT_DOUBLE_EQ(ber.maxBER, 2.01e-5);
  // A reading equal to the maximum fails (2), lower readings pass (3, 4), and a higher one fails
  // (5).
  compruebaCasos(ber, "ZOX9_25", "ber",
                 {{"equal fails, below passes", {{2, "020105"}, {3, "010105"}, {4, "020106"}, {5, "FF6400"}},
                   CHECK_CRITICAL, "ZOX-300 BER error 2 5", "2 5 "},
                  {"none failing", {{2, "010105"}}, CHECK_OK, "OK", ""},
                  {"odd length reads its digits", {{7, "0301050"}}, CHECK_CRITICAL, " 7", "7 "},
                  {"short texts are no reading", {{1, "02"}, {2, "02010"}, {3, nullptr}}, CHECK_OK, "OK", ""}});

  // A maximum too short to hold a rate keeps the previous one.
  for (const char* corto : {"", "02", "02010"}) {
    EXPECT_EQ(ber.procesaParametro("vigil_maxBER", corto), 1);
    EXPECT_DOUBLE_EQ(ber.maxBER, 2.01e-5) << corto;
  }
}

// decodificaBER reports whether a rate was read. Texts shorter than six characters, and null, are
// not read; a seventh character is ignored.
TEST(BerText, Decoding) {
  struct {
    const char* texto;
    bool leido;
    double tasa;
  } casos[] = {{"020105", true, 2.01e-5}, {"FF6400", true, 256.0}, {"000000", true, 0.0}, {"010A00", true, 1.10},
               {"0201059", true, 2.01e-5}, {"02010", false, -1}, {"", false, -1}, {nullptr, false, -1}};
  for (const auto& c : casos) {
    // The -1 start value shows that a failed read leaves tasa untouched.
    double tasa = -1;
    EXPECT_EQ(decodificaBER(c.texto, tasa), c.leido) << (c.texto ? c.texto : "null");
    EXPECT_DOUBLE_EQ(tasa, c.tasa) << (c.texto ? c.texto : "null");
  }
}

TEST_F(CheckersVariables, SignalAcquired) {
  tcheckerSignalAdquired senal;
  // The signal checker does not take vigil_mintemp.
  EXPECT_EQ(senal.procesaParametro("vigil_mintemp", "1"), 0);
  // Anything but the exact text "1", NULL included, counts as without signal. valorSNMP starts
  // with the number of rows in parentheses, then lists the failing addresses. valor says "Modulo"
  // for one failing row and "Modulo(s)" for more.
  compruebaCasos(senal, "RVZ_3", "sync",
                 {{"no sync variable", {}, CHECK_OK, "OK", "OK"},
                  {"3 without, 7 NULL", {{2, "1"}, {3, "0"}, {7, nullptr}}, CHECK_CRITICAL, "Modulo(s) 3 7", "(3) 3 7 "},
                  {"single", {{4, "0"}}, CHECK_CRITICAL, "Modulo 4", "(1) 4 "},
                  {"all acquired", {{2, "1"}, {5, "1"}}, CHECK_OK, "OK", "(2) "},
                  {"exact comparison", {{2, " 1"}, {5, "01"}}, CHECK_CRITICAL, "Modulo(s) 2 5", "(2) 2 5 "}});
}

}  // namespace
