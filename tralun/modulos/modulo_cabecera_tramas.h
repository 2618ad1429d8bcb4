// Wire formats of the module commands that the base class sends in type-3
// frames, and the bounded accumulation of multi-frame reads. Pure code: no
// bus, no clock.
#pragma once

#include <cstdint>
#include <vector>

#include "tralun/modulos/codigos_bus.h"

namespace norva_modules {

// Most answers taken by one information read: a module that keeps answering
// "more" ends the read as failed instead of holding the daemon for ever.
constexpr unsigned int kMaxRespuestasInformacion = 256;
// Largest total size that a block read accepts from a module.
constexpr unsigned int kMaxTamBloque = 1u << 20;
// Answers in a row that bring no byte to store before a block read fails.
constexpr unsigned int kMaxRespuestasBloqueSinDatos = 8;
// Payload bytes of one broadcast block.
constexpr unsigned int kTamBloqueBroadcast = 251;

// Data bytes of an information-read request (command 0x83 or 0x81). `tipo`
// holds the information type in bits 0-7 and a parameter in bits 8-15;
// modules of type code 21 and 3 use wider layouts for some types.
std::vector<uint8_t> datosPeticionInformacion(uint8_t comando, int tipo, int idTipoModulo, uint8_t p1,
                                              uint16_t p2, uint16_t p3, uint16_t p4);

// Bytes left in the buffer of a failed information read.
std::vector<uint8_t> marcadorInformacionFallida(int tipo);

// Data bytes of the order frames.
std::vector<uint8_t> datosOrdenReset(int codigo);
std::vector<uint8_t> datosOrdenLed(int32_t valorLed);

// One frame of the broadcast transfer: its sequence number and data bytes.
struct tTramaBroadcast {
  uint8_t secuencia;
  std::vector<uint8_t> datos;
};
// The frames of a broadcast transfer of `tam` bytes: begin, blocks, end.
// Empty when the transfer type is not 0 or 1 or the payload is shorter than
// the four bytes that the begin frame repeats.
std::vector<tTramaBroadcast> tramasBroadcast(const unsigned char* datos, unsigned int tam, int tipo);

enum class tPasoLectura { kSigue, kFin, kFallo };

// Information read: stores the data of "more" answers into a buffer of
// `capacidad` bytes. An answer that would bring the total to the capacity or
// beyond is not stored.
class tLecturaInformacion {
 public:
  tLecturaInformacion(unsigned char* buffer, unsigned int capacidad) : buffer_(buffer), capacidad_(capacidad) {}
  // Takes the N data bytes of one answer.
  tPasoLectura toma(const uint8_t* datos, unsigned int n);
  unsigned int cuenta() const { return cuenta_; }

 private:
  unsigned char* buffer_;
  unsigned int capacidad_;
  unsigned int cuenta_ = 0;
  unsigned int respuestas_ = 0;
};

// Block read: the first "more" answer announces the total size (32 bits,
// most significant byte first) and starts the first part; the data area and
// the first-part area are malloc'ed here and handed to the caller with
// suelta(), which then frees them.
class tLecturaBloque {
 public:
  explicit tLecturaBloque(unsigned int tamPrimeraParte) : tamPrimeraParte_(tamPrimeraParte) {}
  ~tLecturaBloque();
  tLecturaBloque(const tLecturaBloque&) = delete;
  tLecturaBloque& operator=(const tLecturaBloque&) = delete;

  // Takes the N data bytes of one answer.
  tPasoLectura toma(const uint8_t* datos, unsigned int n);
  // Hands both areas to the caller (null when not allocated).
  void suelta(unsigned char** datos, unsigned int* tam, unsigned char** primeraParte);

 private:
  void guarda(const uint8_t* p, unsigned int n);

  unsigned int tamPrimeraParte_;
  unsigned char* datos_ = nullptr;
  unsigned char* primeraParte_ = nullptr;
  unsigned int tam_ = 0;
  unsigned int llenoDatos_ = 0;
  unsigned int llenoPrimera_ = 0;
  bool iniciada_ = false;
  unsigned int sinDatos_ = 0;
};

}  // namespace norva_modules
