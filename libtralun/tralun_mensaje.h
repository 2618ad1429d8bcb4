// Bus frame and link layer of the module bus.
//
// Frame on the wire (before stuffing), N = number of data bytes:
//   0        0xA5, start of frame
//   1        header: bit 7 CRC-8 mode, bits 6..4 sequence, bits 3..0 frame type
//   2..4     module address, most significant byte first (FF FF FF broadcast)
//   5        N (0..255)
//   6..5+N   data (byte 0 command, byte 1 sub-type by convention)
//   6+N      checksum: offsets 1..6+N sum to 0 modulo 256
//   7+N      CRC-8 (Dallas/Maxim) of offsets 1..5+N, only in CRC-8 mode
// In CRC-8 mode every data byte travels XORed with 0x55; checksum and CRC-8
// cover the bytes as sent. On the wire every 0xA5 at offset 2 or later is
// doubled; offsets 0 and 1 never are.
#pragma once
#include <cstddef>

#include "libtralun/tralun_export.h"
#include "libtralun/tralun_puerto.h"

// One bus message: the frame bytes, then the receive copies of checksum and
// CRC-8, the frame type and the sequence number.
struct mensaje {
  unsigned char bytes[268];

  unsigned char& operator[](std::size_t i) { return bytes[i]; }
  unsigned char operator[](std::size_t i) const { return bytes[i]; }
};
static_assert(sizeof(mensaje) == 268, "a bus message is 268 bytes");

// Fixed places inside a mensaje.
enum : unsigned int {
  IND_INICIO_MENSAJE = 0,
  IND_CABECERA_MENSAJE = 1,
  IND_DIRECCION_MENSAJE = 2,  // 3 bytes, most significant first
  IND_LONGITUD_MENSAJE = 5,
  IND_DATOS_MENSAJE = 6,
  IND_CHECKSUM_RECIBIDO = 261,
  IND_CRC8_RECIBIDO = 262,
  IND_TIPO_MENSAJE = 263,       // frame type 0..15
  IND_SECUENCIA_MENSAJE = 264,  // sequence number 0..7
};

constexpr unsigned char INICIO_TRAMA_TRALUN = 0xA5;
constexpr unsigned long DIRECCION_BROADCAST_TRALUN = 0xFFFFFFUL;

// Results of the receive functions and of the exchanges.
enum : int {
  RES_NADA_TRALUN = 0,              // nothing done (no tries)
  RES_OK_TRALUN = 1,                // frame received and valid
  RES_TIMEOUT_TRALUN = 4,           // no frame: a byte did not come in time
  RES_ERROR_CHECKSUM_TRALUN = 5,    // checksum or CRC-8 wrong
  RES_ERROR_SECUENCIA_TRALUN = 6,   // sequence number differs from the expected one
};

extern "C" {

// Request and answer records shared by the programs of the bus.
TRALUN_API extern mensaje mensaje_tx;
TRALUN_API extern mensaje mensaje_rx;

// Completes (start byte, header from IND_TIPO/IND_SECUENCIA, checksum, CRC-8)
// and sends the frame whose address, N and data the caller filled; modoCrc8
// non-zero selects CRC-8 mode. The caller's data are clear again afterwards.
TRALUN_API void enviar_mensaje_nenlace(tPuertoTralun* puerto, mensaje* m, unsigned int modoCrc8);
// Receives one frame with a per-byte timeout in milliseconds and checks it;
// returns 1, 4, 5 or 6. On 1 the data are clear and type and sequence are
// stored at IND_TIPO/IND_SECUENCIA.
TRALUN_API int recibir_mensaje_nenlace(tPuertoTralun* puerto, mensaje* m, int timeout,
                                       unsigned char secuencia);
// Stuffs and writes the first len bytes of the frame (at most a whole mensaje).
TRALUN_API void enviar_mensaje_nfisico(tPuertoTralun* puerto, mensaje* m, unsigned int len);
// Reads one frame into buf (room for a whole mensaje), removing the stuffing.
// Returns 1 or 4.
TRALUN_API int recibir_mensaje_nfisico(tPuertoTralun* puerto, unsigned char* buf, int timeout);
// 1 when bytes 1..len sum to 0 modulo 256 (also for len <= 0), else 5.
TRALUN_API int comprobar_checksum(unsigned char* trama, int len);
// Continues the Dallas/Maxim CRC-8 (reflected 0x8C, no final XOR) over n bytes.
TRALUN_API unsigned char crc8(unsigned char crc, unsigned char const* datos, unsigned int n);

TRALUN_API void set_debug_nen_tralun(unsigned int activo);
TRALUN_API void set_debug_nfis_tralun(unsigned int activo);

}  // extern "C"
