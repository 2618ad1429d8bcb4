// The unit model tool's tables read whole: every syslog level's priorities,
// and every boundary of the two ranged options in both spellings.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "changekromodel/opciones.h"

namespace {

using namespace norva;

// Syslog numbers lower priorities for more severe messages, from LOG_EMERG 0 to LOG_DEBUG 7, so a
// priority passes a level's mask only when its number is at most that level's bound. For example,
// level 1 has the bound LOG_ERR, which lets EMERG, ALERT, CRIT and ERR through and blocks WARNING.
// Level 0 lets only LOG_EMERG through.
TEST(ModeloTablas, PrioritiesOfEverySyslogLevel) {
  const int prioridades[] = {LOG_EMERG, LOG_ALERT, LOG_CRIT, LOG_ERR, LOG_WARNING, LOG_NOTICE, LOG_INFO, LOG_DEBUG};
  // The lowest priority each level still logs.
  const int hasta[] = {LOG_EMERG, LOG_ERR, LOG_WARNING, LOG_NOTICE, LOG_INFO, LOG_DEBUG};
  for (int nivel = 0; nivel <= 5; ++nivel) {
    const int mascara = mascaraNivel(nivel);
    for (const int p : prioridades)
      EXPECT_EQ((mascara & LOG_MASK(p)) != 0, p <= hasta[nivel]) << "level " << nivel << ", priority " << p;
  }
}

// args is taken by value, so the argv pointers into its strings stay valid until the call returns.
// The program name is put first, and the array ends with a null pointer as getopt expects.
tPasoModelo analiza(std::vector<std::string> args, tOpcionesModelo& op, std::string& mensaje) {
  args.insert(args.begin(), "changekromodel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // Setting optind to 0 restarts getopt's scan, so each call parses from the first argument and
  // not from where the last case stopped.
  optind = 0;
  return analizaLineaOrdenes(int(args.size()), argv.data(), op, mensaje);
}

// The cases show the defaults: level 4 when only --model is given, model 1 when only -s is given,
// and both with no arguments. A non-numeric model parses as 0 and is still in range.
TEST(ModeloTablas, EveryBoundaryOfTheRangedOptions) {
  const struct {
    std::vector<std::string> args;
    bool enRango;
    int nivel, modelo;
    const char* mensaje;
  } casos[] = {
      {{"-s", "-1"}, false, 0, 0, "parameter range error: s must be >= 0"},
      {{"-s", "0"}, true, 0, 1, ""},
      {{"-s", "5"}, true, 5, 1, ""},
      {{"-s", "6"}, false, 0, 0, "parameter range error: s must be <= 5"},
      {{"--sysloglevel", "-1"}, false, 0, 0, "parameter range error: s must be >= 0"},
      {{"--sysloglevel", "0"}, true, 0, 1, ""},
      {{"--sysloglevel", "5"}, true, 5, 1, ""},
      {{"--sysloglevel", "6"}, false, 0, 0, "parameter range error: s must be <= 5"},
      {{"--model", "-1"}, false, 0, 0, "parameter range error: model must be >= 0"},
      {{"--model", "0"}, true, 4, 0, ""},
      {{"--model", "1"}, true, 4, 1, ""},
      {{"--model", "2"}, true, 4, 2, ""},
      {{"--model", "3"}, false, 0, 0, "parameter range error: model must be <= 2"},
      {{"--model", "x"}, true, 4, 0, ""},  // not a number: 0
      {{}, true, 4, 1, ""},
  };
  for (const auto& c : casos) {
    std::string traza;
    for (const std::string& a : c.args) traza += a + " ";
    SCOPED_TRACE(traza);
    tOpcionesModelo op;
    std::string mensaje;
    const tPasoModelo paso = analiza(c.args, op, mensaje);
    // Only in-range cases read nivel and modelo. Out-of-range cases check just the step and the
    // message.
    if (c.enRango) {
      EXPECT_EQ(paso, tPasoModelo::seguir);
      EXPECT_EQ(op.sysloglevel, c.nivel);
      EXPECT_EQ(op.model, c.modelo);
    } else {
      EXPECT_EQ(paso, tPasoModelo::rango);
      EXPECT_EQ(mensaje, c.mensaje);
    }
  }
}

}  // namespace
