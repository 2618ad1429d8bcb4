/*
 * Keeps a table of declared options, and each parse() builds getopt_long's short string and long
 * array from it, then maps each returned code back to its entry. Entries point at caller-owned
 * targets, which parse() writes directly. A help option, an unknown option, a missing argument or
 * an integer out of range stops parsing and returns at once, with the position reached.
 */
#include "sys/options.h"

#include <cstdint>
#include <cstdlib>
#include <getopt.h>

#include "sys/integer.h"

namespace sys {

namespace {

// getopt_long returns kLongOnly + i for the option at index i that has no
// short form: above every byte, so it never meets a short letter.
constexpr int kLongOnly = 0x100;

}  // namespace

OptionParser& OptionParser::add(Option o) {
  options_.push_back(o);
  return *this;
}

OptionParser& OptionParser::flag(const char* longName, char shortName, bool& target) {
  Option o{longName, shortName, Kind::Flag};
  o.flag = &target;
  return add(o);
}

OptionParser& OptionParser::help(const char* longName, char shortName, bool& target) {
  Option o{longName, shortName, Kind::Help};
  o.flag = &target;
  return add(o);
}

OptionParser& OptionParser::text(const char* longName, char shortName, std::string& target) {
  Option o{longName, shortName, Kind::Text};
  o.text = &target;
  return add(o);
}

OptionParser& OptionParser::integer(const char* longName, char shortName, int32_t& target, long minimum,
                                    long maximum) {
  Option o{longName, shortName, Kind::Integer};
  o.integer = &target;
  o.minimum = minimum;
  o.maximum = maximum;
  return add(o);
}

OptionParser::Result OptionParser::parse(int argc, char** argv) const {
  Result r;
  // argv[0] may be null or absent; the program name is then "".
  r.program = argc > 0 && argv[0] != nullptr ? argv[0] : "";

  std::string shorts;
  std::vector<struct option> longs;
  for (size_t i = 0; i < options_.size(); ++i) {
    const Option& o = options_[i];
    const bool takesValue = o.kind == Kind::Text || o.kind == Kind::Integer;
    // A ':' after a letter tells getopt the option takes a value. For example, text 'o' then flag
    // 'v' give "o:v".
    if (o.shortName != 0) {
      shorts += o.shortName;
      if (takesValue) shorts += ':';
    }
    // A long form returns its short letter, so both forms reach one entry. A long-only option
    // returns kLongOnly plus its index: the entry at index 2 returns 0x102.
    if (o.longName != nullptr)
      longs.push_back({o.longName, takesValue ? required_argument : no_argument, nullptr,
                        o.shortName != 0 ? o.shortName : int(kLongOnly + i)});
  }
  // getopt_long needs an all-zero entry to mark the end of the array.
  longs.push_back({nullptr, 0, nullptr, 0});

  optind = 0;  // full re-initialisation of getopt
  int c;
  while ((c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
    const Option* o = nullptr;
    for (size_t i = 0; i < options_.size() && o == nullptr; ++i) {
      // The letter is compared as unsigned char, so a letter above 127 matches the non-negative
      // value getopt returns.
      const bool isShort = c < kLongOnly && options_[i].shortName != 0 && c == static_cast<unsigned char>(options_[i].shortName);
      if (isShort || c == int(kLongOnly + i)) o = &options_[i];
    }
    if (o == nullptr) {  // '?' or ':': unknown option or missing argument
      r.outcome = Outcome::Bad;
      r.firstPositional = optind;
      return r;
    }
    switch (o->kind) {
      case Kind::Flag: *o->flag = true; break;
      case Kind::Help:
        *o->flag = true;
        r.outcome = Outcome::Help;
        r.firstPositional = optind;
        return r;  // later options are not read
      case Kind::Text: *o->text = optarg; break;
      case Kind::Integer: {
        // The value is read over the full int64_t range first, so "99999999999" fails the range
        // check rather than wrapping. It is stored narrowed to int32_t, so the bounds are expected
        // to lie within that type.
        const int64_t v = sys::clampLeadingInteger(optarg, INT64_MIN, INT64_MAX);
        if (v < o->minimum || v > o->maximum) {
          const bool below = v < o->minimum;
          r.outcome = Outcome::RangeError;
          // Without a long name, the message names the short letter.
          r.message = rangeMessage(o->longName != nullptr ? o->longName : std::string(1, o->shortName), below, below ? o->minimum : o->maximum);
          r.firstPositional = optind;
          return r;
        }
        *o->integer = int32_t(v);
        break;
      }
    }
  }
  // getopt_long has moved the non-option arguments behind optind, so they are collected from there
  // on.
  r.firstPositional = optind;
  for (int i = optind; i < argc; ++i) r.positional.push_back(argv[i]);
  return r;
}

std::string rangeMessage(const std::string& name, bool below, long bound) {
  return "parameter range error: " + name + (below ? " must be >= " : " must be <= ") + std::to_string(bound);
}

void writeUsage(std::ostream& out, const std::string& program, const std::string& text) {
  out << "usage: " << program << text;
}

void writeHint(std::ostream& err, const std::string& program) {
  err << "Try `" << program << " --help' for more information.\n";
}

}  // namespace sys
