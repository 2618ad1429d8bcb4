// Library-wide state of the bus port (internal): the serial settings found
// (put back on close), the receive buffer with its indexes, and the bytes
// taken off the line ahead of the reader.
#pragma once
#include <termios.h>

namespace tralun {

constexpr unsigned int kTamBufferRecepcion = 513;
constexpr unsigned int kVueltaIndices = 512;
// One read takes up to this many bytes of what the line holds.
constexpr unsigned int kTamLectura = 512;

struct EstadoPuerto {
  struct termios oldtio {};
  bool oldtioGuardado = false;
  unsigned char buffer_recep_tralun[kTamBufferRecepcion] = {};
  unsigned int ind_frente = 0;
  unsigned int ind_cola = 0;
  // Read ahead: bytes [posLeidos, finLeidos) came in with an earlier read and
  // are handed out one at a time before the line is read again. The reset
  // before each send drops them together with the line's pending input.
  unsigned char leidos[kTamLectura] = {};
  unsigned int posLeidos = 0;
  unsigned int finLeidos = 0;
};
EstadoPuerto& estadoPuerto();

}  // namespace tralun
