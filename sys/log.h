// Log lines of the system.
//
// Each program opens the log once with its own ident, its openlog() options
// and the daemon facility.
// A line is the function's name, ": " and the text, sent as one syslog record
// with the format "%s". Which priorities are written is set with logSetMask()
// (the same bits as setlogmask()).
//
// Tests read what was logged in one of two ways:
//  - in process: setLogSink() receives every line that passes the mask
//    (instead of syslog);
//  - from a program they started: HEADEND_LOG_FILE (read once at start) names a file to which every
//    line that passes the mask is appended as "<priority> <line>\n", besides
//    syslog.
// Lines on the standard streams ("[ERROR_DB]…", "[ERROR]…") are written by
// the code itself to std::cerr/std::cout.
#pragma once
#include <functional>
#include <sstream>
#include <string>
#include <syslog.h>

namespace sys {

constexpr const char* kLogFileVariable = "HEADEND_LOG_FILE";

// `option` are openlog()'s option bits (LOG_CONS, LOG_PID, ...); logOption()
// tells those of the last logOpen().
void logOpen(const char* ident, int option = 0);
int logOption();
void logSetMask(int mask);
int logMask();
bool logEnabled(int priority);

// One record "<function>: <text>".
void log(int priority, const std::string& function, const std::string& text);
// One record holding exactly `line`.
void logLine(int priority, const std::string& line);

using LogSink = std::function<void(int priority, const std::string& line)>;
void setLogSink(LogSink sink);
void clearLogSink();

}  // namespace sys

// SYS_LOG(LOG_ERR, "text " << value): the function's name, ": " and the text
// built in a string stream.
#define SYS_LOG(priority, streamed) SYS_LOG_AS(priority, __func__, streamed)

// SYS_LOG_AS(LOG_ERR, "operation", "text " << value): the same line under the
// name of the operation it belongs to, where that is not the function that
// writes it (a helper, or a step that is part of a larger one).
#define SYS_LOG_AS(priority, function, streamed)                     \
  do {                                                               \
    if (::sys::logEnabled(priority)) {                               \
      std::ostringstream sys_log_os_;                                \
      sys_log_os_ << streamed;                                       \
      ::sys::log((priority), (function), sys_log_os_.str());         \
    }                                                                \
  } while (0)
