// The bus port of in-process tests: opened on the line of a simulated rack as
// the daemon opens its bus device, without the direction pins.
//
// Header only: the tests that use it link the bus library themselves.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "libtralun/tralun.h"
#include "quiet_stdout.h"
#include "rack/sim_rack.h"

namespace testsupport {

// Opens `puerto` on the line of the started `rack` at `baudios`, left bus
// side, no pins; the port's opening lines on standard output are swallowed,
// so the caller must not be capturing it. A fatal test failure when the line
// cannot be opened (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void abrePuertoEnRack(const rack::SimRack& rack, tPuertoTralun& puerto, int baudios) {
  puerto.fd = ::open(rack.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(puerto.fd, 0);
  puerto.usaHardPin = 0;
  puerto.direccion = DIRECCION_IZDA;
  quietStdout([&] { AbrirPuerto_tralun(&puerto, baudios); });
}

// Closes a port opened by abrePuertoEnRack; nothing when it was not opened.
inline void cierraPuertoEnRack(tPuertoTralun& puerto) {
  if (puerto.fd < 0) return;
  quietStdout([&] { CerrarPuerto_tralun(&puerto); });
  ::close(puerto.fd);
  puerto.fd = -1;
}

}  // namespace testsupport
