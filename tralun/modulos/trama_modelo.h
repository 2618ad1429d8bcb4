// Answer and command frames of the direct-drive models (KOP, JOB, WUD).
//
// Answers are read at fixed frame offsets (byte 6 is the first data byte).
// The answer record is reused from one exchange to the next, so a byte beyond
// the data length N of the frame just received may still hold a byte of an
// older frame: RespuestaTrama reads such bytes as 0, so a short answer never
// publishes stale values.
#pragma once
#include <cstddef>
#include <cstdint>

namespace norva_modules {

// Read-only view of an answer frame held in a bus message record.
class RespuestaTrama {
 public:
  static constexpr unsigned kPrimerDato = 6;

  // `trama`: the record's bytes (offset 0 = start byte, 5 = N, 6.. = data).
  explicit RespuestaTrama(const unsigned char* trama) : trama_(trama) {}

  // Number of data bytes (frame byte 5).
  unsigned longitud() const { return trama_[5]; }
  // True when frame byte `i` belongs to the frame just received.
  bool tiene(unsigned i) const { return i < kPrimerDato || i < kPrimerDato + longitud(); }
  // Frame byte `i`; 0 for a data byte the frame does not carry.
  uint8_t byte(unsigned i) const { return tiene(i) ? trama_[i] : 0; }
  // Big-endian 16-bit value of frame bytes i and i + 1.
  uint16_t palabra(unsigned i) const { return uint16_t(byte(i) << 8 | byte(i + 1)); }

 private:
  const unsigned char* trama_;
};

// One command to a module: the data bytes of a type-3 frame (byte 0 is the
// command code) and the answer timeout of its exchange.
struct OrdenModulo {
  static constexpr size_t kMaxDatos = 8;
  uint8_t datos[kMaxDatos] = {};
  uint8_t longitud = 0;  // N, data bytes used
  unsigned timeoutMs = 2000;

  uint8_t codigo() const { return datos[0]; }
  void anyade(uint8_t b) {
    if (longitud < kMaxDatos) datos[longitud++] = b;
  }
  void anyade16(uint16_t v) {
    anyade(uint8_t(v >> 8));
    anyade(uint8_t(v & 0xFF));
  }
};

}  // namespace norva_modules
