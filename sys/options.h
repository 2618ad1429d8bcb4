// Command-line options shared by every program.
//
// A program declares its options once (long name, optional short letter,
// where the value goes) and parses argv with parse(). Parsing follows the C
// library's getopt_long: options are read in the order given, "--name value",
// "--name=value", "-x value" and "-xvalue" all work, an option given twice
// keeps its last value and non-option arguments are moved behind the options.
//
// parse() never prints (except getopt's own complaint about an unknown
// option or a missing argument, on stderr) and never ends the process: it
// reports what happened, and the program decides what to print and how to
// exit, with the helpers below for the texts every program shares.
#pragma once
#include <cstdint>
#include <ostream>
#include <cstddef>
#include <string>
#include <vector>

namespace sys {

// Exit status of a program stopped by a range error.
constexpr int kRangeErrorStatus = 1;

class OptionParser {
 public:
  enum class Outcome {
    Ok,          // every option read
    Help,        // a help option was read; later options were not
    Bad,         // unknown option or missing argument
    RangeError,  // an integer outside its range; see `message`
  };
  struct Result {
    Outcome outcome = Outcome::Ok;
    std::string message;                 // RangeError: the operator's message
    std::string program;                 // argv[0] as typed
    int firstPositional = 0;             // optind once parsing stopped
    std::vector<std::string> positional; // arguments that are not options (Ok)
  };

  // Each declaration returns the parser so a table of options reads as one
  // expression. `shortName` 0 means no short form; `longName` is without
  // "--". The targets must outlive parse().

  // An option without argument that sets `target`.
  OptionParser& flag(const char* longName, char shortName, bool& target);
  // Like flag(), and parsing stops there with Outcome::Help.
  OptionParser& help(const char* longName, char shortName, bool& target);
  // An option with a text argument.
  OptionParser& text(const char* longName, char shortName, std::string& target);
  // An option with a decimal integer argument in [minimum, maximum]. It is
  // read as strtol does (leading number, text that is not a number reads as
  // 0, trailing characters ignored); the lower bound is checked first.
  OptionParser& integer(const char* longName, char shortName, int32_t& target, long minimum, long maximum);

  // Reads argv; getopt_long's state is fully reset first, so parse() may be
  // called again on another command line.
  Result parse(int argc, char** argv) const;

 private:
  enum class Kind { Flag, Help, Text, Integer };
  struct Option {
    const char* longName;
    char shortName;
    Kind kind;
    bool* flag = nullptr;
    std::string* text = nullptr;
    int32_t* integer = nullptr;
    long minimum = 0, maximum = 0;
  };
  OptionParser& add(Option o);
  std::vector<Option> options_;
};

// "parameter range error: <name> must be >= <bound>" (below) or
// "... must be <= <bound>" (above).
std::string rangeMessage(const std::string& name, bool below, long bound);

// A usage text from its lines, each ended by a newline.
template <size_t N>
std::string usageLines(const char* const (&lines)[N]) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

// "usage: <program><text>" on `out`.
void writeUsage(std::ostream& out, const std::string& program, const std::string& text);
// "Try `<program> --help' for more information.\n" on `err`.
void writeHint(std::ostream& err, const std::string& program);

}  // namespace sys
