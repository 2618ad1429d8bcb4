// The command line: bounds of the retention, the flags, what stops the
// start and with which status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <syslog.h>
#include <utility>
#include <vector>

#include "cellwarden/opciones.h"

namespace {

using namespace norva;

// Linea holds what the parser decided, the options it filled in and the text it wrote to each
// stream.
struct Linea {
  tArranqueCellwarden arranque;
  tOpcionesCellwarden op;
  std::string out, err;
};

// Puts "cellwarden" in front as argv[0] and builds a null-ended argv of writable pointers into the
// strings of palabras, which outlives the call. argc counts the program name but not the null.
Linea analiza(std::vector<std::string> palabras) {
  palabras.insert(palabras.begin(), "cellwarden");
  std::vector<char*> argv;
  for (std::string& p : palabras) argv.push_back(&p[0]);
  argv.push_back(nullptr);
  Linea l;
  std::ostringstream out, err;
  l.arranque = analizaLineaOrdenes(int(palabras.size()), argv.data(), l.op, out, err);
  l.out = out.str();
  l.err = err.str();
  return l;
}

TEST(OpcionesCellwarden, RetentionBounds) {
  struct Caso {
    const char* valor;
    bool arranca;
    int estado;
    const char* err;
  } casos[] = {
      {"600", true, 0, ""},
      {"86400", true, 0, ""},
      {"599", false, 1, "parameter range error: statsMaxTimeDb must be >= 600\n"},
      {"86401", false, 1, "parameter range error: statsMaxTimeDb must be <= 86400\n"},
  };
  // Both ends of 600...86400 are accepted; one past either end stops with status 1 and one error
  // line.
  for (const Caso& c : casos) {
    const Linea l = analiza({"--statusDB", "s.db", "--configDB", "c.db", "--statsMaxTimeDb", c.valor});
    EXPECT_EQ(l.arranque.arrancar, c.arranca) << c.valor;
    EXPECT_EQ(l.arranque.estado, c.estado) << c.valor;
    EXPECT_EQ(l.err, c.err) << c.valor;
    if (c.arranca) {
      // An accepted value reads back as the same word, e.g. "600" stored as 600 prints as "600".
      EXPECT_EQ(std::to_string(l.op.statsMaxTimeDb), c.valor);
    }
  }
  // Without the flag the retention is 7200.
  EXPECT_EQ(analiza({"--statusDB", "s", "--configDB", "c"}).op.statsMaxTimeDb, 7200);
}

TEST(OpcionesCellwarden, StopsAndFlags) {
  Linea l = analiza({"--help"});
  EXPECT_FALSE(l.arranque.arrancar);
  EXPECT_EQ(l.arranque.estado, 0);
  EXPECT_EQ(l.out, "usage: cellwarden" + textoUsoCellwarden());
  EXPECT_EQ(analiza({"--bogus"}).arranque.estado, 0);
  // Missing --statusDB also prints the usage text.
  EXPECT_EQ(analiza({"--configDB", "c"}).out, "usage: cellwarden" + textoUsoCellwarden());
  l = analiza({"-v"});
  EXPECT_EQ(l.arranque.estado, 1);
  EXPECT_EQ(l.out, "cellwarden version 0.1\n");

  l = analiza({"--statusDB", "s", "--configDB", "c", "--vvv", "--vv", "--resetModem"});
  EXPECT_TRUE(l.arranque.arrancar);
  EXPECT_TRUE(l.op.resetModem);
  // --vvv beats the --vv given after it, so order does not matter.
  EXPECT_EQ(mascaraLog(l.op), LOG_UPTO(LOG_NOTICE)) << "the highest flag wins";
  const std::pair<const char*, int> niveles[] = {{"--vv", LOG_UPTO(LOG_WARNING)},
                                                  {"--vvv", LOG_UPTO(LOG_NOTICE)},
                                                  {"--vvvv", LOG_UPTO(LOG_INFO)},
                                                  {"--vvvvv", LOG_UPTO(LOG_INFO)}};
  // The mask stops at LOG_INFO: --vvvvv gives the same as --vvvv.
  for (const auto& [bandera, mascara] : niveles) EXPECT_EQ(mascaraLog(analiza({bandera}).op), mascara) << bandera;
  // With no verbosity flag only errors are logged.
  EXPECT_EQ(mascaraLog(analiza({}).op), LOG_UPTO(LOG_ERR));
  EXPECT_NE(textoUsoCellwarden().find("  [ --statsMaxTimeDb ]  (type=INTEGER, range=600...86400, default=7200)\n"),
            std::string::npos);
}

}  // namespace
