// Files the sender writes under fixed names in /tmp ("/tmp/versKRO",
// "/tmp/upt", "/tmp/.trap_enviado", ...). /tmp is shared and the program
// runs as root, so a file is never opened by its name: the content goes
// into a new file that did not exist (O_EXCL, which never follows a link)
// and that file is renamed onto the name, replacing whatever was there (a
// planted link is replaced, never followed).
#pragma once
#include <string>

namespace norva {

// Writes `contenido` as the fixed file `fijo` (through the path mapping);
// false when it could not be written (nothing left behind).
bool escribeFicheroSeguro(const std::string& fijo, const std::string& contenido);

}  // namespace norva
