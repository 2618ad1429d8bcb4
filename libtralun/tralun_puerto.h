// Bus port and direction pins of the module bus.
//
// The module bus is a half-duplex serial line shared by the controller and
// the modules of the rack. The caller opens the bus tty itself
// (O_RDWR | O_NOCTTY), fills a tPuertoTralun and keeps it for the program's
// lifetime; AbrirPuerto_tralun configures the line (raw, 8 data bits,
// VMIN = VTIME = 0, so reads never block) and CerrarPuerto_tralun restores the
// settings found at opening. The line drivers are switched between transmit
// and receive through PIO A pins of the system controller, whose register page
// is mapped from the memory device (sys::path("/dev/mem"), 4096 bytes at
// physical 0xFFFFF000) while a port with usaHardPin = 1 is open.
//
// One process drives one bus port: the saved serial settings and the receive
// indexes are library-wide. Nothing here is thread-safe.
#pragma once
#include <cstdint>

#include "libtralun/tralun_export.h"

struct tPuertoTralun {
  int fd = -1;                                // bus tty, opened by the caller
  int fdmem = -1;                             // memory device while the pins are mapped
  volatile uint32_t* map_base = nullptr;      // 4096-byte system-controller page
  unsigned int usaHardPin = 0;                // 1: this port drives the direction pins
  unsigned int direccion = 1;                 // bus side: 1 left (IZDA), 0 right (DCHA)
};

// Bus sides and line modes.
enum : unsigned int { DIRECCION_DCHA = 0, DIRECCION_IZDA = 1 };
enum : unsigned int { MODO_RECEPCION = 0, MODO_TRANSMISION = 1 };

// Offsets inside the mapped page: PIO blocks, registers inside a block, and
// the PMC peripheral clock enable register.
enum : unsigned long {
  PIO_A_TRALUN = 0x400,
  PIO_B_TRALUN = 0x600,
  PIO_C_TRALUN = 0x800,
  PIO_D_TRALUN = 0xA00,
  PIO_PER_TRALUN = 0x00,
  PIO_OER_TRALUN = 0x10,
  PIO_SODR_TRALUN = 0x30,
  PIO_CODR_TRALUN = 0x34,
  PIO_PDSR_TRALUN = 0x3C,
  PMC_PCER_TRALUN = 0xC10,
};
// Physical address and size of the mapped system-controller page.
constexpr unsigned long DIRECCION_FISICA_PIO_TRALUN = 0xFFFFF000UL;
constexpr unsigned long TAM_MAPA_PIO_TRALUN = 4096;

extern "C" {

// Configures the line: 19200 and 38400 bits per second are taken, any other
// speed gives 9600. Saves the settings found on fd, maps the pins (when
// usaHardPin) and puts the line in receive mode. A side above 1 becomes 1.
// Always returns 0.
TRALUN_API int AbrirPuerto_tralun(tPuertoTralun* puerto, unsigned int baudios);
// Restores the saved settings and releases the pins. Does not close fd.
// Returns 0.
TRALUN_API int CerrarPuerto_tralun(tPuertoTralun* puerto);
// Empties the receive buffer, drops the bytes read ahead and discards
// pending input.
TRALUN_API void reset_puerto_tralun(unsigned int fd);
// Reads one byte within `timeout` milliseconds, counted in 10 ms steps:
// timeout / 10 + 1 polls with a wait of up to 10 ms after each empty poll
// but the last (timeout 0 polls once). Returns 1 with the byte in *byte,
// 0 when no byte came in time. A poll reads all the line holds (up to 512
// bytes) and the bytes after the first are handed out by the next calls
// without a system call, until reset_puerto_tralun drops them.
TRALUN_API int leer_byte_tralun(unsigned int fd, unsigned char* byte, int timeout);
// Writes one byte.
TRALUN_API void enviar_byte_tralun(unsigned int fd, char byte);
// Writes the whole buffer (retrying short writes); a failing descriptor is
// reported with an "[ERROR]" line.
TRALUN_API void enviar_buffer_tralun(unsigned int fd, unsigned char* bytes, unsigned int n);
// Bytes between the receive indexes, modulo 512.
TRALUN_API int hay_bytes_tralun(unsigned int fd);
// Pause of the given microseconds.
TRALUN_API void sleep_tralun(unsigned int micros);
// Byte interface trace switch.
TRALUN_API void set_debug_int_tralun(unsigned int activo);

// Direction pins. Without usaHardPin every one returns at once (lee_hard_pin
// returns 0). Pin numbers of 32 and above have no bit.
TRALUN_API void init_hard_pin(tPuertoTralun* puerto);
TRALUN_API void finish_hard_pin(tPuertoTralun* puerto);
// Mode 1 transmit, 0 receive, on the side of the port; a switch to receive
// first waits until the sent bytes have left the line.
TRALUN_API void cambia_modo_tralun(tPuertoTralun* puerto, unsigned int modo);
TRALUN_API void mueve_hard_pines(tPuertoTralun* puerto, unsigned long pio, unsigned long mascara,
                                 unsigned long activar, unsigned long desactivar);
TRALUN_API void mueve_hard_pin(tPuertoTralun* puerto, unsigned long pio, unsigned long pin,
                               unsigned char valor);
TRALUN_API int lee_hard_pin(tPuertoTralun* puerto, unsigned long pio, unsigned long pin);
TRALUN_API void configura_hard_pin(tPuertoTralun* puerto, unsigned long pio, unsigned long pin,
                                   unsigned char valor);

}  // extern "C"
