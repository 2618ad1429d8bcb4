// Command line of the main daemon.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <syslog.h>
#include <vector>

#include "log_capture.h"
#include "sys/log.h"
#include "tralun/opciones.h"

using norva_modules::analizaLineaOrdenes;
using norva_modules::tOpciones;

namespace {

// Bundles what one parse produces: the start decision with its exit status, the filled options,
// and the text written to each of the two streams, so a case can check all of them together.
struct Salida {
  norva_modules::tArranque arranque;
  tOpciones op;
  std::string out, err;
};

// Puts "tralun" in front as argv[0] and builds a null-terminated argv of pointers into the strings
// held by args, so argc counts the program name (four option words give argc 5). Output goes to
// string streams rather than the process's own streams.
Salida ejecuta(std::vector<std::string> args) {
  args.insert(args.begin(), "tralun");
  std::vector<char*> argv;
  // These pointers point into args, which must not be resized or destroyed before
  // analizaLineaOrdenes returns.
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  Salida s;
  std::ostringstream out, err;
  s.arranque = analizaLineaOrdenes(int(args.size()), argv.data(), s.op, out, err);
  s.out = out.str();
  s.err = err.str();
  return s;
}

// Expected on the error stream when a database option is missing, an option is unknown or an
// argument is missing.
const std::string kPista = "Try `tralun --help' for more information.\n";

}  // namespace

TEST(Opciones, DefaultsAndEveryOption) {
  // Only the two database paths are given, so every other field below must keep its default.
  Salida d = ejecuta({"--configDB", "/c.db", "--tralunDB", "/t.db"});
  ASSERT_TRUE(d.arranque.arrancar);
  EXPECT_EQ(d.op.configDB, "/c.db");
  EXPECT_EQ(d.op.tralunDB, "/t.db");
  EXPECT_EQ(d.op.tralunStatsFile, "");
  EXPECT_EQ(d.op.tralunStatsFreq, 60);
  EXPECT_EQ(d.op.tralunStatsMaxTimeDb, 7200);
  EXPECT_EQ(d.op.tralunSleepTime, 200);
  EXPECT_EQ(d.op.logfile, "");
  EXPECT_EQ(d.op.pcaplogfile, "");
  EXPECT_FALSE(d.op.warning || d.op.notice || d.op.info || d.op.debug || d.op.trazaBus || d.op.help || d.op.version);
  EXPECT_EQ(d.op.programa, "tralun");
  EXPECT_EQ(d.out + d.err, "");

  // Mixes the "--opt=value" form with separate value words, and ends with a plain word after the
  // options.
  Salida t = ejecuta({"--configDB=/c", "--tralunDB", "/t", "--tralunStatsFile", "/s", "--tralunStatsFreq", "45",
                      "--tralunStatsMaxTimeDb", "900", "--tralunSleepTime", "0", "-l", "/log", "--pcaplogfile",
                      "/p", "--vv", "--vvvvvv", "resto"});
  ASSERT_TRUE(t.arranque.arrancar);
  EXPECT_EQ(t.op.configDB, "/c");
  EXPECT_EQ(t.op.tralunStatsFile, "/s");
  EXPECT_EQ(t.op.tralunStatsFreq, 45);
  EXPECT_EQ(t.op.tralunStatsMaxTimeDb, 900);
  EXPECT_EQ(t.op.tralunSleepTime, 0);
  EXPECT_EQ(t.op.logfile, "/log");
  EXPECT_EQ(t.op.pcaplogfile, "/p");
  EXPECT_TRUE(t.op.warning);
  EXPECT_TRUE(t.op.trazaBus);
  // argv[0] is the program name and 17 option words come before "resto", so it sits at index 18.
  EXPECT_EQ(t.op.primerArgumento, 18);  // "resto", after the options
}

// Every way the command line ends the program before the daemon starts.
TEST(Opciones, OutcomesTable) {
  // The two required database options that con puts in front of each case's extra words; rows that
  // test a missing database build their words by hand.
  const std::string db[] = {"--configDB", "c", "--tralunDB", "t"};
  auto con = [&](std::vector<std::string> extra) {
    std::vector<std::string> v(std::begin(db), std::end(db));
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // The help text expected on the output stream: the program name passed to the parser, followed
  // by textoUso().
  const std::string uso = "usage: tralun" + norva_modules::textoUso();
  // Each row fixes the exact text on both streams and the order of the checks: "-h" before a bad
  // --tralunStatsFreq exits 0 with usage, while a bad --tralunSleepTime before "-h" exits 1 with
  // the range error.
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    bool arrancar;
    int estado;
    std::string out, err;
  } casos[] = {
      {"range lower bound", con({"--tralunStatsFreq", "30"}), true, 0, "", ""},
      {"range upper bound", con({"--tralunStatsFreq", "600"}), true, 0, "", ""},
      {"freq below", con({"--tralunStatsFreq", "29"}), false, 1, "",
       "parameter range error: tralunStatsFreq must be >= 30\n"},
      {"freq above", con({"--tralunStatsFreq", "601"}), false, 1, "",
       "parameter range error: tralunStatsFreq must be <= 600\n"},
      {"retention below", con({"--tralunStatsMaxTimeDb", "599"}), false, 1, "",
       "parameter range error: tralunStatsMaxTimeDb must be >= 600\n"},
      {"retention above", con({"--tralunStatsMaxTimeDb", "86401"}), false, 1, "",
       "parameter range error: tralunStatsMaxTimeDb must be <= 86400\n"},
      {"sleep below", con({"--tralunSleepTime", "-1"}), false, 1, "",
       "parameter range error: tralunSleepTime must be >= 0\n"},
      {"sleep above", con({"--tralunSleepTime", "5001"}), false, 1, "",
       "parameter range error: tralunSleepTime must be <= 5000\n"},
      {"not a number reads as 0, below the range", con({"--tralunStatsFreq", "abc"}), false, 1, "",
       "parameter range error: tralunStatsFreq must be >= 30\n"},
      {"trailing characters are not checked", con({"--tralunStatsFreq", "45s"}), true, 0, "", ""},
      {"value beyond 32 bits", con({"--tralunStatsMaxTimeDb", "4294968296"}), false, 1, "",
       "parameter range error: tralunStatsMaxTimeDb must be <= 86400\n"},
      {"version without databases", {"-v"}, false, 0, "tralun version 0.1\n", ""},
      {"long version", con({"--version"}), false, 0, "tralun version 0.1\n", ""},
      {"help", {"--help"}, false, 0, uso, ""},
      {"help before a range error", {"-h", "--tralunStatsFreq", "1"}, false, 0, uso, ""},
      {"help wins over version", {"-v", "-h"}, false, 0, uso, ""},
      {"range error before help", {"--tralunSleepTime", "9999", "-h"}, false, 1, "",
       "parameter range error: tralunSleepTime must be <= 5000\n"},
      {"no module database", {"--configDB", "c"}, false, 1, "", kPista},
      {"no configuration database", {"--tralunDB", "t"}, false, 1, "", kPista},
      {"nothing", {}, false, 1, "", kPista},
      {"unknown option", con({"--nope"}), false, 1, "", kPista},
      {"missing argument", con({"--tralunStatsFreq"}), false, 1, "", kPista},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Salida s = ejecuta(c.args);
    EXPECT_EQ(s.arranque.arrancar, c.arrancar);
    // Rows that start leave estado at 0 and it is not compared.
    if (!c.arrancar) {
      EXPECT_EQ(s.arranque.estado, c.estado);
    }
    EXPECT_EQ(s.out, c.out);
    // getopt's own complaint about an unknown option goes to stderr directly.
    EXPECT_EQ(s.err, c.err);
  }
}

TEST(Opciones, UsageTextIsExact) {
  std::ostringstream out, err;
  // The program name is printed as given, a full path here, and status 0 sends the whole text to
  // out and nothing to err.
  norva_modules::muestraUso("/usr/bin/tralun", 0, out, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "usage: /usr/bin/tralun [ -lphv ] \n"
            "   [ --configDB ] (type=STRING)\n"
            "          Path base de datos de configuraciones\n"
            "   [ --tralunDB ] (type=STRING)\n"
            "          Path base de datos modulos tralun\n"
            "   [ --tralunStatsFile ] (type=STRING)\n"
            "          Path en el que se alamcena el fichero con estadisticas de envios y fallos del bus tralun. "
            "Siempre se guarda en base de datos, pero si se quiere se puede guardar tambien en este fichero\n"
            "   [ --tralunStatsFreq ] (type=INTEGER, range=30...600, default=60)\n"
            "          Frecuencia en segundos de grabacion de stats en el fichero\n"
            "   [ --tralunStatsMaxTimeDb ] (type=INTEGER, range=600...86400, default=7200)\n"
            "          Tiempo en segundos del que se guarda en base de datos estadisticas de envios\n"
            "   [ --tralunSleepTime ] (type=INTEGER, range=0...5000, default=200)\n"
            "          Tiempo en milisegundos que se espera entre mensajes tralun\n"
            "   [ -l ] [ --logfile ] (type=STRING)\n"
            "          Path para fichero de log\n"
            "   [ -p ] [ --pcaplogfile ] (type=STRING)\n"
            "          Path para fichero PCAP para log de mensajes Tralun\n"
            "   [ --vv ] (type=FLAG)\n"
            "          Enable log_warning\n"
            "   [ --vvv ] (type=FLAG)\n"
            "          Enable log_notice + log_warning\n"
            "   [ --vvvv ] (type=FLAG)\n"
            "          Enable log_info + log_notice + log_warning\n"
            "   [ --vvvvv ] (type=FLAG)\n"
            "          Enable log_debug + Enable log_info + log_notice + log_warning\n"
            "   [ --vvvvvv ] (type=FLAG)\n"
            "          Enable log_tralun + log_debug + Enable log_info + log_notice + log_warning\n"
            "   [ -h ] [ --help ] (type=FLAG)\n"
            "          Display this help and exit.\n"
            "   [ -v ] [ --version ] (type=FLAG)\n"
            "          Output version information and exit.\n");
}

TEST(Opciones, LogLevelsHighestFlagWins) {
  // The highest mask any flag gives: --vvvv, --vvvvv and --vvvvvv all stop at LOG_INFO; the two
  // highest add only the warning that debug is not compiled in.
  const int hastaInfo = LOG_UPTO(LOG_INFO);
  struct {
    std::vector<std::string> flags;
    int mascara;
    bool avisoDebug;
  } casos[] = {
      {{}, LOG_UPTO(LOG_ERR), false},
      {{"--vv"}, LOG_UPTO(LOG_WARNING), false},
      {{"--vvv"}, LOG_UPTO(LOG_NOTICE), false},
      {{"--vvvv"}, hastaInfo, false},
      {{"--vv", "--vvvv"}, hastaInfo, false},
      {{"--vvvv", "--vv"}, hastaInfo, false},
      {{"--vvv", "--vv"}, LOG_UPTO(LOG_NOTICE), false},
      {{"--vvvvv"}, hastaInfo, true},
      {{"--vvvvvv"}, hastaInfo, true},
  };
  for (const auto& c : casos) {
    std::vector<std::string> args = {"--configDB", "c", "--tralunDB", "t"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    Salida s = ejecuta(args);
    ASSERT_TRUE(s.arranque.arrancar);
    // Created before aplicaNivelesLog so that the debug warning it logs is captured.
    testsupport::LogCapture log;
    norva_modules::aplicaNivelesLog(s.op);
    // With several flags the highest one wins whatever the order: {"--vvvv", "--vv"} still gives
    // LOG_UPTO(LOG_INFO).
    EXPECT_EQ(sys::logMask(), c.mascara);
    EXPECT_EQ(log.has("main: La aplicacion no soporta log_debug, compile con -DDEBUG"), c.avisoDebug) << log.dump();
    // Debug lines never pass; error and critical lines always do.
    EXPECT_FALSE(sys::logEnabled(LOG_DEBUG));
    EXPECT_TRUE(sys::logEnabled(LOG_ERR));
    EXPECT_TRUE(sys::logEnabled(LOG_CRIT));
  }
}
