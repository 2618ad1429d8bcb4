// Pure encoding and decoding of bus frames (internal): header byte,
// checksum, byte stuffing and the byte-wise receive state machine.
#pragma once
#include <cstddef>

namespace tralun {

constexpr unsigned char kInicioTrama = 0xA5;
constexpr unsigned char kBitModoCrc8 = 0x80;
constexpr unsigned char kXorDatosCrc8 = 0x55;
// Frame bytes before stuffing: 7 + N, 8 + N in CRC-8 mode.
constexpr std::size_t kMaxTrama = 8 + 255;
constexpr std::size_t kIndChecksumRecibido = 261;
constexpr std::size_t kIndCrc8Recibido = 262;

// Header byte: bit 7 CRC-8 mode, bits 6..4 sequence, bits 3..0 frame type.
unsigned char cabeceraTrama(unsigned int tipo, unsigned int secuencia, bool modoCrc8);

// Two's complement of the 8-bit sum of bytes[desde..hasta].
unsigned char checksumTrama(const unsigned char* bytes, std::size_t desde, std::size_t hasta);

// Room needed to stuff a frame of n bytes.
constexpr std::size_t tamRellenada(std::size_t n) { return n < 2 ? n : 2 + 2 * (n - 2); }
// Copies n frame bytes into `salida` (tamRellenada(n) bytes of room),
// doubling every 0xA5 at offset 2 or later. Returns the bytes written.
std::size_t rellenaTrama(const unsigned char* trama, std::size_t n, unsigned char* salida);

// Receive state machine: takes the bytes of the line one at a time, skips
// everything before a start byte, removes the stuffing and stores the frame
// into a buffer of at least kIndCrc8Recibido + 1 bytes. A 0xA5 inside a
// frame never restarts it.
class ReceptorTrama {
 public:
  enum Estado {
    ESPERANDO_INICIO,
    LEYENDO_CABECERA,
    LEYENDO_INFO,
    LEYENDO_CHECKSUM,
    LEYENDO_CRC,
    TRAMA_RECIBIDA,
  };

  explicit ReceptorTrama(unsigned char* buf) : buf_(buf) {}

  // Takes one byte; returns true when it was stored.
  bool entra(unsigned char byte);

  Estado estado() const { return estado_; }
  // Bytes stored so far.
  std::size_t guardados() const { return n_; }
  // Index of the last data byte (valid once LEYENDO_INFO was entered).
  std::size_t finDatos() const { return finDatos_; }

 private:
  void guarda(unsigned char byte);

  unsigned char* buf_;
  Estado estado_ = ESPERANDO_INICIO;
  std::size_t n_ = 0;
  std::size_t finDatos_ = 0;
  bool guardar_ = false;
};

}  // namespace tralun
