// The rack as the bus of a program run under a temporary root: its line as
// the program's "/dev/tralun" and the board's pin registers as a sparse
// "/dev/mem" file holding the controller's page, for the program tests
// that start the main daemon.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "libtralun/tralun_puerto.h"
#include "rack/sim_rack.h"
#include "temp_root.h"

namespace rack {

// False when the link or the memory file cannot be made.
inline bool connectUnderRoot(const SimRack& rack, const testsupport::TempRoot& root) {
  if (::symlink(rack.slavePath().c_str(), root.path("/dev/tralun").c_str()) != 0) return false;
  const int fd = ::open(root.path("/dev/mem").c_str(), O_CREAT | O_RDWR, 0600);
  if (fd < 0) return false;
  // A 64-bit sum: on the board an unsigned long one wraps to 0.
  const bool sized = ::ftruncate(fd, off_t(DIRECCION_FISICA_PIO_TRALUN) + off_t(TAM_MAPA_PIO_TRALUN)) == 0;
  ::close(fd);
  return sized;
}

}  // namespace rack
