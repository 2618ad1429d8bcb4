#include "standin/recording_standin.h"

#include <sstream>
#include <sys/stat.h>

namespace testsupport {

RecordingStandin::RecordingStandin(const TempRoot& root, const std::string& fixed, int exitStatus)
    : script_(root.path(fixed)), record_(root.path(fixed) + ".runs") {
  write(exitStatus);
}

void RecordingStandin::write(int exitStatus) {
  exitStatus_ = exitStatus;
  writeFile(script_, "#!/bin/sh\necho \"$*\" >> '" + record_ + "'\n" +
                         (output_.empty() ? std::string() : "cat '" + record_ + ".output'\n") + "exit " +
                         std::to_string(exitStatus) + "\n");
  ::chmod(script_.c_str(), 0755);
}

void RecordingStandin::setExitStatus(int exitStatus) { write(exitStatus); }

void RecordingStandin::setOutput(const std::string& output) {
  output_ = output;
  writeFile(record_ + ".output", output);
  write(exitStatus_);
}

std::vector<std::string> RecordingStandin::runs() const {
  std::vector<std::string> lineas;
  std::istringstream in(readFile(record_));
  for (std::string l; std::getline(in, l);) lineas.push_back(l);
  return lineas;
}

}  // namespace testsupport
