/*
 * Keeps one process-wide log state and sends each line that passes the mask either to the
 * installed sink alone or to syslog and, when a file was named in the environment, to that file.
 * logOpen() and logSetMask() also pass their values to openlog() and setlogmask(), so the stored
 * copies and syslog's own filtering agree.
 */
#include "sys/log.h"

#include <cstdio>
#include <cstdlib>

namespace sys {
namespace {

struct LogState {
  // The default passes every priority up to LOG_DEBUG, so nothing is filtered before logSetMask().
  int mask = LOG_UPTO(LOG_DEBUG);
  LogSink sink;
  std::string ident;
  int option = 0;
};

// Built on first use, so calls made during static initialisation in other files still find it
// ready.
LogState& state() {
  static LogState s;
  return s;
}

// Read while the program starts, so that a program that clears its
// environment (the unit model tool) keeps writing there.
const std::string& logFile() {
  static const std::string file = [] {
    const char* v = std::getenv(kLogFileVariable);
    return std::string(v != nullptr ? v : "");
  }();
  return file;
}
const bool kLogFileRead = (logFile(), true);

void appendToLogFile(int priority, const std::string& line) {
  const std::string& file = logFile();
  if (file.empty()) return;
  // The file is opened and closed for each line in append mode; a line that cannot be written is
  // dropped without notice.
  FILE* f = std::fopen(file.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%d %s\n", priority, line.c_str());
  std::fclose(f);
}

}  // namespace

void logOpen(const char* ident, int option) {
  // openlog() keeps the ident pointer, not a copy, so the string lives here for the whole process.
  state().ident = ident ? ident : "";
  state().option = option;
  openlog(state().ident.c_str(), option, LOG_DAEMON);
}

int logOption() { return state().option; }

void logSetMask(int mask) {
  state().mask = mask;
  setlogmask(mask);
}

int logMask() { return state().mask; }

// LOG_PRI drops facility bits first. For example, with mask LOG_UPTO(LOG_WARNING), LOG_INFO finds
// its bit clear and gives false.
bool logEnabled(int priority) { return (state().mask & LOG_MASK(LOG_PRI(priority))) != 0; }

void logLine(int priority, const std::string& line) {
  if (!logEnabled(priority)) return;
  // A sink replaces both syslog and the file.
  if (state().sink) {
    state().sink(priority, line);
    return;
  }
  syslog(priority, "%s", line.c_str());
  appendToLogFile(priority, line);
}

void log(int priority, const std::string& function, const std::string& text) {
  logLine(priority, function + ": " + text);
}

void setLogSink(LogSink sink) { state().sink = std::move(sink); }
void clearLogSink() { state().sink = nullptr; }

}  // namespace sys
