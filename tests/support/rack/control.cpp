/*
 * Reads a text of rack control commands, one per line, into a list and applies that list to a
 * simulated rack. parseControl checks each line and turns fault options into a Fault record.
 * applyControl then starts from a clean rack (no faults, line up, every module back) and runs the
 * commands in order. So the same list gives the same rack state whatever was applied before.
 */
#include "rack/control.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "rack/sim_rack.h"

namespace rack {

namespace {

// Parses an unsigned number in any base that strtoul reads with base 0 ("31", "0x1F" and "037" all
// give 31). Signs are refused because strtoul would turn "-1" into a huge value. Trailing
// characters, overflow or a value above max also fail.
bool number(const std::string& s, unsigned long max, unsigned long& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(s.c_str(), &end, 0);
  return errno == 0 && *end == '\0' && out <= max;
}

// "A[:B]" into a and b (b keeps its value when absent).
bool pair(const std::string& s, unsigned long maxA, unsigned long maxB, unsigned long& a, unsigned long& b) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return number(s, maxA, a);
  return number(s.substr(0, colon), maxA, a) && number(s.substr(colon + 1), maxB, b);
}

bool option(const std::string& word, Fault& f) {
  const size_t eq = word.find('=');
  const std::string key = word.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
  unsigned long a = 0, b = 0;
  // A word with no '=' can only be a flag, so "delay" alone fails, and so does "delay=" with its
  // empty value.
  if (eq == std::string::npos) {
    if (key == "silent") {
      f.silent = true;
    } else if (key == "sequence") {
      f.wrongSequence = true;
    } else {
      return false;
    }
    return true;
  }
  if (key == "delay" && number(value, 600000, a)) {
    f.delayMs = int(a);
  } else if (key == "truncate" && (b = 1, pair(value, 300, 300, a, b))) {
    f.dropOffset = int(a);
    f.dropCount = int(b);
  } else if (key == "corrupt" && (b = 0xFF, pair(value, 300, 0xFF, a, b))) {
    f.corruptOffset = int(a);
    f.corruptMask = uint8_t(b);
  } else if (key == "address" && number(value, 0xFFFFFF, a)) {
    f.answerAddress = uint32_t(a);
  } else if (key == "times" && number(value, 1000000000, a)) {
    f.times = int(a);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parseControl(const std::string& text, std::vector<ControlCommand>& commands, std::string& error) {
  commands.clear();
  std::istringstream lines(text);
  std::string line;
  // Blank and comment lines are counted too, so an error names the line as it stands in the text.
  // On failure `commands` keeps the lines read before it.
  for (size_t n = 1; std::getline(lines, line); ++n) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(n) + ": " + why;
      return false;
    };
    ControlCommand c;
    if (w[0] == "clear" && w.size() == 1) {
      c.kind = ControlCommand::Kind::Clear;
    } else if (w[0] == "line" && w.size() == 2 && (w[1] == "down" || w[1] == "up")) {
      c.kind = w[1] == "down" ? ControlCommand::Kind::LineDown : ControlCommand::Kind::LineUp;
    } else if ((w[0] == "pull" || w[0] == "swap") && w.size() == 2) {
      unsigned long address = 0;
      if (!number(w[1], 0xFFFFFF, address)) return fail("bad address " + w[1]);
      c.kind = w[0] == "pull" ? ControlCommand::Kind::Pull : ControlCommand::Kind::Swap;
      c.address = uint32_t(address);
    } else if (w[0] == "fault" && w.size() >= 3) {
      unsigned long address = 0;
      if (w[1] == "all") {
        c.kind = ControlCommand::Kind::FaultForAll;
      } else if (number(w[1], 0xFFFFFF, address)) {
        c.kind = ControlCommand::Kind::FaultFor;
        c.address = uint32_t(address);
      } else {
        return fail("bad address " + w[1]);
      }
      for (size_t i = 2; i < w.size(); ++i)
        if (!option(w[i], c.fault)) return fail("bad option " + w[i]);
    } else {
      return fail("unknown command " + w[0]);
    }
    commands.push_back(c);
  }
  return true;
}

void applyControl(SimRack& rack, const std::vector<ControlCommand>& commands) {
  rack.clearFaults();
  rack.setLineDown(false);
  rack.putBackAll();
  for (const ControlCommand& c : commands) {
    switch (c.kind) {
      // A clear in the middle of the list undoes only the lines before it.
      case ControlCommand::Kind::Clear:
        rack.clearFaults();
        rack.setLineDown(false);
        rack.putBackAll();
        break;
      case ControlCommand::Kind::LineDown: rack.setLineDown(true); break;
      case ControlCommand::Kind::LineUp: rack.setLineDown(false); break;
      case ControlCommand::Kind::FaultFor: rack.setFault(c.address, c.fault); break;
      case ControlCommand::Kind::FaultForAll: rack.setGlobalFault(c.fault); break;
      case ControlCommand::Kind::Pull: rack.pullModule(c.address); break;
      case ControlCommand::Kind::Swap: rack.swapModule(c.address); break;
    }
  }
}

}  // namespace rack
