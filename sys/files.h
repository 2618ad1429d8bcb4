// Files at fixed paths: written whole, never through a link, and read back
// only when this program left them.
//
// The programs run as root and many of their files lie in /tmp, where any
// user may create a name first: a link planted at a file's name, at the
// temporary name a writer would use, or in place of a folder the program
// keeps there, must never make the program write somewhere else; and a file
// another user left there must never be taken for one the program wrote.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// How far a file written whole must outlive its writer.
enum class Durability {
  // Flushed to disk, with the folder that names it, before the call returns:
  // the file survives a power loss.
  kPowerLoss,
  // Not flushed: for files under /tmp, which the system empties at every
  // boot, so a power loss takes them whatever was flushed. A program that
  // restarts (killed or crashed) still reads the whole file.
  kRestart,
};

// Writes `content` as the whole file `file` (a path as the file system names
// it, i.e. a fixed path already mapped by sys::path), with the permissions
// `mode` whatever the umask. The bytes go into a new file of a unique name in
// the same folder, created exclusively (so nothing planted at any name is
// opened or followed), flushed as `durability` asks and renamed onto `file`:
// a reader sees the old file or the new one, never half of one, and whatever
// stood at the name (a link included) is replaced, never followed. On
// failure `file` is left as it was, the temporary file is removed and false
// is returned with errno telling why.
bool writeWholeFile(const std::string& file, std::string_view content, mode_t mode,
                    Durability durability = Durability::kPowerLoss);

// Makes sure the folder `folder` (a mapped path) can take this program's
// files: creates its missing folders (mode 0755), and checks that each of
// those below the first level of the fixed tree ("/tmp/ucontrol" and
// "/tmp/ucontrol/xml" for "/tmp/ucontrol/xml"; "/tmp" itself is the
// system's) is a real folder, not a link, owned by the effective user.
// False (errno set) when a folder could not be created or one of them is
// another's or not a folder: nothing should then be written into it.
bool ownFolder(const std::string& folder);

// The content (at most `limit` bytes) of `file` when it is a regular file,
// not a link, owned by the effective user: a file this program may have left
// in a shared folder. Nothing when it is missing, a link, not a regular file,
// another user's, or cannot be read.
std::optional<std::string> readOwnFile(const std::string& file, size_t limit);

}  // namespace sys
