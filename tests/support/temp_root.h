// A temporary folder that roots the system's fixed paths for one test.
#pragma once
#include <string>

namespace testsupport {

class TempRoot {
 public:
  // Creates a fresh folder under $TMPDIR (or /tmp) and roots the fixed paths
  // there: this process's (sys::setRoot) and those of the programs it starts
  // (HEADEND_ROOT).
  TempRoot();
  // Removes the folder with everything in it and restores both roots. A
  // process that ends by exit() while the root is alive (a death test's
  // child) removes the folder at exit.
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // dir() + fixed, creating the parent folders of the result.
  std::string path(const std::string& fixed) const;

 private:
  std::string dir_;
  std::string previous_;
  std::string previousRoot_;
  bool hadPrevious_ = false;
};

// Creates every folder of `dir` (like mkdir -p).
void makeDirs(const std::string& dir);
// Reads a whole file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Writes a whole file.
void writeFile(const std::string& path, const std::string& content);

}  // namespace testsupport
