// A recording stand-in for an external program: a shell script installed
// under the test root in place of a fixed program ("/bin/date") or of a name
// looked up in PATH ("reboot", put in a folder of PATH under the root). Each
// run appends its arguments, joined by blanks, as one line of the record
// file, and ends with the chosen exit status.
#pragma once
#include <string>
#include <vector>

#include "temp_root.h"

namespace testsupport {

class RecordingStandin {
 public:
  // Installs the script at root.path(fixed).
  RecordingStandin(const TempRoot& root, const std::string& fixed, int exitStatus = 0);
  // One entry per run: its arguments (argv[1]...) joined by blanks.
  std::vector<std::string> runs() const;
  // Changes the exit status of later runs.
  void setExitStatus(int exitStatus);
  // Later runs also print `output` on their standard output.
  void setOutput(const std::string& output);

 private:
  void write(int exitStatus);
  std::string script_, record_, output_;
  int exitStatus_ = 0;
};

}  // namespace testsupport
