// Files an operator names on a program's command line (a debug file's
// folder, say), as opposed to the fixed paths of sys/files.h.
//
// Such a name is the operator's own choice, often a link that puts the file
// on another disk: it is opened as the file system resolves it, a link
// followed, and written in place.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace sys {

// Writes `content` as the whole file `file`: opened for writing, created
// with `mode` (less the umask) when missing or truncated when it exists, a
// link at the name followed. False with errno telling why when the file
// cannot be opened or written.
bool writeNamedFile(const std::string& file, std::string_view content, mode_t mode);

}  // namespace sys
