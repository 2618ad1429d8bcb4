// The shared command-line parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sys/options.h"

using sys::OptionParser;
using Outcome = sys::OptionParser::Outcome;

namespace {

// A command line of every kind of option, as the programs declare theirs.
struct Linea {
  // These are the targets the parser writes into; freq and count start at non-zero defaults so
  // that an option left untouched can be seen.
  bool flag = false, help = false, version = false;
  std::string path, log;
  int32_t freq = 60, count = 7;

  // Builds a getopt-style argv. The program name comes first, each pointer points into the strings
  // held in args, and a nullptr ends the list.
  OptionParser::Result parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    OptionParser p;
    // Shows each kind of declaration: long name only (short 0), short letter only (nullptr name),
    // both, integers with inclusive ranges, and a help entry that ends parsing with Outcome::Help.
    p.flag("vv", 0, flag)
        .text("configDB", 0, path)
        .text("logfile", 'l', log)
        .integer("freqConf", 0, freq, 10, 300)
        .integer(nullptr, 'n', count, -5, 5)
        .help("help", 'h', help)
        .flag("version", 'v', version);
    // argc includes the inserted program name.
    return p.parse(int(args.size()), argv.data());
  }
};

}  // namespace

TEST(Options, EveryFormSetsItsTarget) {
  Linea l;
  OptionParser::Result r = l.parse({"--vv", "--configDB", "/c", "-l/log", "--freqConf=300", "-n", "-5", "-v"});
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.program, "/usr/bin/prog");
  EXPECT_TRUE(l.flag);
  EXPECT_TRUE(l.version);
  EXPECT_FALSE(l.help);
  EXPECT_EQ(l.path, "/c");
  EXPECT_EQ(l.log, "/log");
  EXPECT_EQ(l.freq, 300);
  EXPECT_EQ(l.count, -5);
  EXPECT_TRUE(r.positional.empty());
  // Eight arguments plus the program name make argv indexes 0..8, so with no positionals the first
  // positional index equals argc, 9.
  EXPECT_EQ(r.firstPositional, 9);

  Linea d;  // nothing given: defaults stay
  EXPECT_EQ(d.parse({}).outcome, Outcome::Ok);
  EXPECT_EQ(d.freq, 60);
  EXPECT_EQ(d.path, "");

  // Both the separate form and the "=" form, and both short and long names, write the same target;
  // the last one given wins.
  Linea t;  // an option given twice keeps its last value
  t.parse({"--configDB", "/a", "--configDB=/b", "-l", "x", "--logfile", "y"});
  EXPECT_EQ(t.path, "/b");
  EXPECT_EQ(t.log, "y");
}

TEST(Options, PositionalArgumentsFollowTheOptions) {
  Linea l;
  OptionParser::Result r = l.parse({"/a.db", "-v", "/b.db", "--configDB", "/c", "/d.db"});
  ASSERT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.positional, (std::vector<std::string>{"/a.db", "/b.db", "/d.db"}));
  // Program at 0, "-v" at 1, "--configDB /c" at 2 and 3, so the three positionals start at index
  // 4.
  EXPECT_EQ(r.firstPositional, 4);  // getopt moves them behind the options
  EXPECT_TRUE(l.version);

  Linea m;  // "--" ends the options
  r = m.parse({"--", "-v"});
  EXPECT_EQ(r.positional, (std::vector<std::string>{"-v"}));
  EXPECT_FALSE(m.version);
}

// Integers are read like strtol on a 32-bit long: "abc" is 0 and fails the lower bound, and "45s"
// reads as 45. 4294967306 is 2^32 + 10, which would wrap to 10 (in range), so it must instead be
// clamped and reported as above 300. Parsing stops at the first help or range error, so their
// order on the line decides the outcome.
TEST(Options, OutcomesAndRangeMessages) {
  struct {
    const char* name;
    std::vector<std::string> args;
    Outcome outcome;
    std::string message;
  } cases[] = {
      {"lower bound", {"--freqConf", "10"}, Outcome::Ok, ""},
      {"below", {"--freqConf", "9"}, Outcome::RangeError, "parameter range error: freqConf must be >= 10"},
      {"above", {"--freqConf", "301"}, Outcome::RangeError, "parameter range error: freqConf must be <= 300"},
      {"not a number reads as 0", {"--freqConf", "abc"}, Outcome::RangeError,
       "parameter range error: freqConf must be >= 10"},
      {"trailing text ignored", {"--freqConf", "45s"}, Outcome::Ok, ""},
      {"beyond 32 bits", {"--freqConf", "4294967306"}, Outcome::RangeError,
       "parameter range error: freqConf must be <= 300"},
      {"far below", {"--freqConf", "-99999999999999999999"}, Outcome::RangeError,
       "parameter range error: freqConf must be >= 10"},
      {"short-only integer is named by its letter", {"-n", "6"}, Outcome::RangeError,
       "parameter range error: n must be <= 5"},
      {"help stops before a later range error", {"-h", "--freqConf", "1"}, Outcome::Help, ""},
      {"range error before help", {"--freqConf", "1", "--help"}, Outcome::RangeError,
       "parameter range error: freqConf must be >= 10"},
      {"help inside a short group", {"-vh"}, Outcome::Help, ""},
      {"unknown long option", {"--nope"}, Outcome::Bad, ""},
      {"unknown short option", {"-x"}, Outcome::Bad, ""},
      {"missing argument", {"--configDB"}, Outcome::Bad, ""},
      {"missing argument of a short option", {"-l"}, Outcome::Bad, ""},
      {"argument given to a flag", {"--vv=1"}, Outcome::Bad, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Linea l;
    OptionParser::Result r = l.parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
  }
  // The rejected 400 does not overwrite the 20 read before it.
  Linea l;  // a value out of range leaves the target as it was
  l.parse({"--freqConf", "20", "--freqConf", "400"});
  EXPECT_EQ(l.freq, 20);
}

// Parsing a second command line starts afresh.
TEST(Options, ParsesAgainFromTheStart) {
  // This parse stops early at an unknown option. The next parse must still begin at its own first
  // argument.
  Linea a;
  a.parse({"-l", "x", "--nope"});
  Linea b;
  OptionParser::Result r = b.parse({"-l", "y"});
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(b.log, "y");
}

// writeUsage puts "usage: " and the program name before the given text. Passing false to
// rangeMessage selects the "<=" form of the message.
TEST(Options, SharedTexts) {
  std::ostringstream out, err;
  sys::writeUsage(out, "vigil", " [ -hv ] \n");
  sys::writeHint(err, "./tralun");
  EXPECT_EQ(out.str(), "usage: vigil [ -hv ] \n");
  EXPECT_EQ(err.str(), "Try `./tralun --help' for more information.\n");
  EXPECT_EQ(sys::rangeMessage("statsMaxTimeDb", false, 86400),
            "parameter range error: statsMaxTimeDb must be <= 86400");
}
