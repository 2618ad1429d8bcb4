// The standard output and error of the process sent to a file.
//
// The descriptors 1 and 2 themselves are redirected, so that everything the
// process writes there lands in the file: the C++ streams, stdio, perror()
// and what the libraries and the programs it starts write.
#pragma once
#include <string>

namespace sys {

class OutputToFile {
 public:
  // Opens `path` (created 0644, truncated; a link at the path followed) and
  // puts it behind descriptors 1 and 2, after flushing what was written
  // before. When the file cannot be opened (a missing folder, say) nothing
  // changes and ok() is false (errno tells why).
  explicit OutputToFile(const std::string& path);
  // Flushes and puts the previous descriptors back.
  ~OutputToFile();
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace sys
