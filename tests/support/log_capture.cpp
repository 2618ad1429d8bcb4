/*
 * Collects each log line of the code under test with its priority, in arrival order, through a
 * sink; the lookups scan every line, by exact text or by substring.
 */
#include "log_capture.h"

#include "sys/log.h"

namespace testsupport {

// Saves the current mask so the destructor can put it back after the test.
LogCapture::LogCapture() : previousMask_(sys::logMask()) {
  sys::setLogSink([this](int prio, const std::string& line) { lines_.emplace_back(prio, line); });
}

LogCapture::~LogCapture() {
  sys::clearLogSink();
  sys::logSetMask(previousMask_);
}

bool LogCapture::has(const std::string& line) const {
  for (const auto& l : lines_)
    if (l.second == line) return true;
  return false;
}

bool LogCapture::contains(const std::string& part) const { return count(part) > 0; }

size_t LogCapture::count(const std::string& part) const {
  size_t n = 0;
  for (const auto& l : lines_)
    if (l.second.find(part) != std::string::npos) ++n;
  return n;
}

std::string LogCapture::dump() const {
  std::string s;
  for (const auto& l : lines_) s += std::to_string(l.first) + " " + l.second + "\n";
  return s;
}

}  // namespace testsupport
