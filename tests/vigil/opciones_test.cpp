// The command line of vigil: usage, version, range errors, missing paths,
// log levels.
#include "vigil/opciones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "log_capture.h"
#include "sys/log.h"

namespace {

using norva::tOpciones;

// One command line and its exact outcome: whether the daemon starts, the exit status, and the full
// stdout and stderr texts.
struct Linea {
  std::vector<std::string> args;
  bool arrancar;
  int estado;
  std::string out;  // "USAGE": the usage text
  std::string err;
};

TEST(VigilOpciones, CommandLines) {
  // All three database paths; `con` prefixes them so that a case reaches the range checks instead
  // of the usage.
  const std::string dbs[] = {"--tralunDB", "t", "--configDB", "c", "--statusDB", "s"};
  auto con = [&](std::vector<std::string> resto) {
    std::vector<std::string> a(std::begin(dbs), std::end(dbs));
    a.insert(a.end(), resto.begin(), resto.end());
    return a;
  };
  // A range error wins over -v (status 1), while -h wins over both -v and a bad value. Two paths,
  // or none, show the usage. "abc" fails as below 10. "--sleepInicial=12" is accepted, and the
  // extra word "otro" does not stop the start.
  const Linea casos[] = {
      {{"-v"}, false, 0, "bin/vigil version 0.1\n", ""},
      {{"--version", "--freqConf", "5"}, false, 1, "", "parameter range error: freqConf must be >= 10\n"},
      {{"-v", "-h"}, false, 0, "USAGE", ""},
      {{"-h", "--freqConf", "5"}, false, 0, "USAGE", ""},
      {{"--help"}, false, 0, "USAGE", ""},
      {{"--tralunDB", "t", "--configDB", "c"}, false, 0, "USAGE", ""},
      {{}, false, 0, "USAGE", ""},
      {con({}), true, 0, "", ""},
      {con({"--freqConf", "10", "--sleepInicial", "300"}), true, 0, "", ""},
      {con({"--freqConf", "9"}), false, 1, "", "parameter range error: freqConf must be >= 10\n"},
      {con({"--freqConf", "301"}), false, 1, "", "parameter range error: freqConf must be <= 300\n"},
      {con({"--freqConf", "abc"}), false, 1, "", "parameter range error: freqConf must be >= 10\n"},
      {con({"--sleepInicial", "9"}), false, 1, "", "parameter range error: sleepInicial must be >= 10\n"},
      {con({"--sleepInicial", "301"}), false, 1, "", "parameter range error: sleepInicial must be <= 300\n"},
      {con({"--sleepInicial=12", "otro"}), true, 0, "", ""},
  };
  for (const Linea& c : casos) {
    std::string traza;
    for (const auto& a : c.args) traza += a + " ";
    SCOPED_TRACE(traza);
    // argv[0] is "bin/vigil" because the version and usage texts print the program name.
    std::vector<std::string> copia = {"bin/vigil"};
    copia.insert(copia.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers point into `copia`'s strings, so `copia` must stay unchanged while `argv` is
    // used. The final nullptr ends the list the way main's argv ends.
    for (auto& a : copia) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    tOpciones op;
    std::ostringstream out, err;
    const norva::tArranque r = norva::analizaLineaOrdenes(int(copia.size()), argv.data(), op, out, err);
    EXPECT_EQ(r.arrancar, c.arrancar);
    EXPECT_EQ(r.estado, c.estado);
    // "USAGE" stands for "usage: " plus the program name plus the shared usage text.
    EXPECT_EQ(out.str(), c.out == "USAGE" ? "usage: bin/vigil" + norva::textoUso() : c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

// An unknown option, or an option missing its argument, prints the usage with status 0 and no
// start, even without the database paths.
TEST(VigilOpciones, UnknownOptionOrMissingArgumentShowsTheUsage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--nada"}, {"--statusDB"}}) {
    std::vector<std::string> copia = {"vigil"};
    copia.insert(copia.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copia) argv.push_back(&a[0]);
    tOpciones op;
    std::ostringstream out, err;
    const norva::tArranque r = norva::analizaLineaOrdenes(int(copia.size()), argv.data(), op, out, err);
    EXPECT_FALSE(r.arrancar);
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(out.str(), "usage: vigil" + norva::textoUso());
  }
}

TEST(VigilOpciones, UsageText) {
  const std::string& t = norva::textoUso();
  // rfind from position 0 matches only at the start, so this checks that the text opens with the
  // summary line and the --vv entry.
  EXPECT_EQ(t.rfind(" [ -hv ] \n  [ --vv ]  (type=FLAG)\n         Enable log_warning\n  [ --vvv ]", 0), 0u);
  EXPECT_NE(t.find("\n  [ --freqConf ]  (type=INTEGER, range=10...300, default=60)\n         Frecuencia en Segundos con "
                   "la que se relee la configuracion del sistema de alarmas\n"),
            std::string::npos);
  EXPECT_NE(t.find("\n  [ --sleepInicial ]  (type=INTEGER, range=10...300, default=60)\n"), std::string::npos);
  EXPECT_NE(t.find("\n  [ -h ] [ --help ]  (type=FLAG)\n         Display help information.\n"), std::string::npos);
  const std::string fin = "\n  [ -v ] [ --version ]  (type=FLAG)\n         Output version.\n";
  EXPECT_EQ(t.substr(t.size() - fin.size()), fin);
  // The exact count of 23 newlines catches any option entry that is added or removed.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 23);
}

TEST(VigilOpciones, LogLevels) {
  struct Caso {
    bool vv, vvv, vvvv, vvvvv;
    // The masks come from syslog's LOG_UPTO, all priorities up to the given one. No flag gives
    // LOG_ERR; --vv gives warnings; --vv with --vvv gives notices; --vvvv or --vvvvv gives info.
    int mascara;
  } casos[] = {{false, false, false, false, LOG_UPTO(LOG_ERR)},
               {true, false, false, false, LOG_UPTO(LOG_WARNING)},
               {true, true, false, false, LOG_UPTO(LOG_NOTICE)},
               {false, false, true, false, LOG_UPTO(LOG_INFO)},
               {false, false, false, true, LOG_UPTO(LOG_INFO)}};
  for (const Caso& c : casos) {
    tOpciones op;
    op.vv = c.vv, op.vvv = c.vvv, op.vvvv = c.vvvv, op.vvvvv = c.vvvvv;
    EXPECT_EQ(norva::mascaraLog(op), c.mascara);
    testsupport::LogCapture log;
    norva::aplicaNivelesLog(op);
    // Only --vvvvv asks for debug, so only it logs the note that debug logging is not compiled in.
    EXPECT_EQ(log.has("main: The application does not support log_debug, compile with -DDEBUG"), c.vvvvv);
  }
}

}  // namespace
