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

// Writes every byte of `content` to the open descriptor `fd`, going on after
// short writes and interrupted calls. False with errno set when a write
// fails (EIO when one writes nothing).
bool writeAll(int fd, std::string_view content);

// Folders below /tmp, which any user may fill and in which a folder of the
// system may have been made by another program under its own user (the web
// front end's folders). `folder` is a mapped path (sys::path) of /tmp or of a
// folder below it. The folders are opened one level at a time: /tmp itself
// as it is, every folder below it without following a link (so a link
// planted or swapped anywhere on the path never leads elsewhere), whoever
// owns it. With `create`, a missing folder is made (mode 0755) and then
// opened the same way. The result is the open last folder (a descriptor the
// caller closes), or -1 with errno set: ENOTDIR when a link or something
// that is not a folder stands on the path, ENOENT when a folder is missing
// and not to be made, EINVAL when `folder` does not lie below /tmp. `stopped`
// (when given) is set to the path at which the walk stopped when it fails,
// and emptied when it succeeds.
int openFolderBelowTmp(const std::string& folder, bool create, std::string* stopped = nullptr);

// Writes `content` as the whole file `file` (a mapped path below /tmp, see
// openFolderBelowTmp; its missing folders are made) with the permissions
// `mode` whatever the umask, not flushed (/tmp does not outlive a boot). The
// bytes go into a new file of a random name created exclusively inside the
// folder so opened, never through a link, which is then renamed onto the
// name in that same folder: whatever stood at the name is replaced, never
// followed, and a reader sees the old file or the new one. False with errno
// set on failure (`stopped` as for openFolderBelowTmp: not empty when the
// folder could not be opened); the name is then left as it was and no temporary file
// stays.
bool writeWholeFileBelowTmp(const std::string& file, std::string_view content, mode_t mode,
                            std::string* stopped = nullptr);

// Reads the whole regular file `file` (a mapped path) of at most `limit`
// bytes, never blocked by a FIFO or a device planted at the name. A file
// below /tmp is opened inside its folder as openFolderBelowTmp opens it, and
// not through a link at its own name either; a file elsewhere (a folder that
// only the administrator fills) is opened as it is named. Nothing, with errno
// set, when it cannot be opened (ENOENT, ENOTDIR or ELOOP for a link on its
// path), is not a regular file (EINVAL) or is larger than `limit` (EFBIG).
// A terminal at the name never becomes the program's controlling terminal
// (every open here is O_NOCTTY).
// `readError` (when given) is set when reading failed after the open: the
// bytes read until then are returned.
std::optional<std::string> readRegularFile(const std::string& file, size_t limit, bool* readError = nullptr);

// The content (at most `limit` bytes) of `file` when it is a regular file,
// not a link, owned by the effective user: a file this program may have left
// in a shared folder. Nothing when it is missing, a link, not a regular file,
// another user's, or cannot be read. A terminal at the name never becomes
// the program's controlling terminal.
std::optional<std::string> readOwnFile(const std::string& file, size_t limit);

}  // namespace sys
