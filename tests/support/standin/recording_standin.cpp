#include "standin/recording_standin.h"

#include <sstream>
#include <sys/stat.h>

#include <cstdio>

namespace testsupport {

RecordingStandin::RecordingStandin(const TempRoot& root, const std::string& fixed, int exitStatus)
    : script_(root.path(fixed)), record_(root.path(fixed) + ".runs") {
  write(exitStatus);
}

namespace {

// Writes `path` anew in one step: a run of the stand-in that starts
// meanwhile (the code under test may start one at any time) reads the old
// file or the new one, never a part of either, and no write meets a script
// that is being started (refused as text file busy).
void replaceFile(const std::string& path, const std::string& content, mode_t mode) {
  const std::string nuevo = path + ".new";
  writeFile(nuevo, content);
  ::chmod(nuevo.c_str(), mode);
  ::rename(nuevo.c_str(), path.c_str());
}

}  // namespace

void RecordingStandin::write(int exitStatus) {
  exitStatus_ = exitStatus;
  replaceFile(script_,
              "#!/bin/sh\necho \"$*\" >> '" + record_ + "'\n" +
                  (output_.empty() ? std::string() : "cat '" + record_ + ".output'\n") + "exit " +
                  std::to_string(exitStatus) + "\n",
              0755);
}

void RecordingStandin::setExitStatus(int exitStatus) { write(exitStatus); }

void RecordingStandin::setOutput(const std::string& output) {
  output_ = output;
  replaceFile(record_ + ".output", output, 0644);
  write(exitStatus_);
}

std::vector<std::string> RecordingStandin::runs() const {
  std::vector<std::string> lineas;
  std::istringstream in(readFile(record_));
  for (std::string l; std::getline(in, l);) lineas.push_back(l);
  return lineas;
}

}  // namespace testsupport
