// Library-wide state of the bus port (internal): the serial settings found
// (put back on close), and the receive buffer with its indexes.
#pragma once
#include <termios.h>

namespace tralun {

constexpr unsigned int kTamBufferRecepcion = 513;
constexpr unsigned int kVueltaIndices = 512;

struct EstadoPuerto {
  struct termios oldtio {};
  bool oldtioGuardado = false;
  unsigned char buffer_recep_tralun[kTamBufferRecepcion] = {};
  unsigned int ind_frente = 0;
  unsigned int ind_cola = 0;
};
EstadoPuerto& estadoPuerto();

}  // namespace tralun
