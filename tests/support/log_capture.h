// Captures the log lines of the code under test (in process).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  LogCapture();   // installs the sink; all priorities pass
  ~LogCapture();  // removes it and restores the mask

  const std::vector<std::pair<int, std::string>>& lines() const { return lines_; }
  // True when some line equals `line` exactly.
  bool has(const std::string& line) const;
  // True when some line contains `part`.
  bool contains(const std::string& part) const;
  // Number of lines that contain `part`.
  size_t count(const std::string& part) const;
  void clear() { lines_.clear(); }
  std::string dump() const;

 private:
  std::vector<std::pair<int, std::string>> lines_;
  int previousMask_;
};

}  // namespace testsupport
