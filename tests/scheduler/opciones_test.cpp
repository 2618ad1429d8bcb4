// The scheduler's command line: what starts, what shows the usage or the
// version, and the log levels.
#include "scheduler/opciones.h"

#include <gtest/gtest.h>

#include "sys/log.h"

namespace {

// Each row gives a command line, the step the parser must return and, for seguir only, the paths
// it must fill. Both "--opt value" and "--opt=value" are read, a stray word is ignored, and "-h",
// an unknown option or a missing value leads to usage even when "-v" is also given.
TEST(SchedulerOpciones, CommandLines) {
  struct {
    std::vector<std::string> args;
    norva::tPaso paso;
    std::string tralunDB, webDB, logfile;
  } casos[] = {
      {{"-v"}, norva::tPaso::version, "", "", ""},
      {{"--tralunDB", "/x"}, norva::tPaso::seguir, "/x", "", ""},
      {{"--tralunDB=/t", "--webDB", "/w", "-l", "/log", "sobrante"}, norva::tPaso::seguir, "/t", "/w", "/log"},
      {{"--logfile=/l2"}, norva::tPaso::seguir, "", "", "/l2"},
      {{"-h", "-v"}, norva::tPaso::usage, "", "", ""},
      {{"--desconocida", "-v"}, norva::tPaso::usage, "", "", ""},
      {{"--webDB"}, norva::tPaso::usage, "", "", ""},
      {{"--freq", "5"}, norva::tPaso::usage, "", "", ""},
  };
  for (const auto& c : casos) {
    // The parser reads argv[0] and stores it in op.programa.
    std::vector<std::string> copia = {"bin/scheduler"};
    copia.insert(copia.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(copia.size() > 1 ? copia[1] : "");
    std::vector<char*> argv;
    // &a[0] yields the writable char* that argv needs. copia outlives the call.
    for (auto& a : copia) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    norva::tOpcionesScheduler op;
    EXPECT_EQ(norva::analizaLineaOrdenes(int(copia.size()), argv.data(), op), c.paso);
    EXPECT_EQ(op.programa, "bin/scheduler");
    if (c.paso == norva::tPaso::seguir) {
      EXPECT_EQ(op.tralunDB, c.tralunDB);
      EXPECT_EQ(op.webDB, c.webDB);
      EXPECT_EQ(op.logfile, c.logfile);
    }
  }
}

// Only the highest flag set counts, and the mask stops at LOG_NOTICE: the --vvvv and --vvvvv flags
// give the same mask as --vvv.
TEST(SchedulerOpciones, HighestLevelDecides) {
  struct {
    bool vv, vvv, vvvv, vvvvv;
    int mascara;
  } casos[] = {
      {false, false, false, false, LOG_UPTO(LOG_ERR)},    {true, false, false, false, LOG_UPTO(LOG_WARNING)},
      {true, true, false, false, LOG_UPTO(LOG_NOTICE)},  {false, false, true, false, LOG_UPTO(LOG_NOTICE)},
      {false, false, false, true, LOG_UPTO(LOG_NOTICE)},
  };
  for (const auto& c : casos) {
    norva::tOpcionesScheduler op;
    op.vv = c.vv, op.vvv = c.vvv, op.vvvv = c.vvvv, op.vvvvv = c.vvvvv;
    EXPECT_EQ(norva::mascaraLog(op), c.mascara);
  }
  // The usage text gives each option a type line and a description line, word for word.
  EXPECT_NE(norva::textoUso().find("  [ --webDB ]  (type=STRING)\n         Path base de datos de prametros de la web\n"),
            std::string::npos);
}

}  // namespace
