#include "libtralun/trama.h"

namespace tralun {

unsigned char cabeceraTrama(unsigned int tipo, unsigned int secuencia, bool modoCrc8) {
  unsigned char c = static_cast<unsigned char>(((secuencia & 7u) << 4) | (tipo & 0x0Fu));
  if (modoCrc8) c |= kBitModoCrc8;
  return c;
}

unsigned char checksumTrama(const unsigned char* bytes, std::size_t desde, std::size_t hasta) {
  unsigned int suma = 0;
  for (std::size_t i = desde; i <= hasta; ++i) suma += bytes[i];
  return static_cast<unsigned char>(0x100u - (suma & 0xFFu));
}

std::size_t rellenaTrama(const unsigned char* trama, std::size_t n, unsigned char* salida) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    salida[k++] = trama[i];
    if (i >= 2 && trama[i] == kInicioTrama) salida[k++] = kInicioTrama;
  }
  return k;
}

void ReceptorTrama::guarda(unsigned char byte) { buf_[n_++] = byte; }

bool ReceptorTrama::entra(unsigned char byte) {
  if (estado_ == TRAMA_RECIBIDA) return false;
  if (estado_ == ESPERANDO_INICIO) {
    if (byte != kInicioTrama) return false;
    n_ = 0;
    guarda(byte);
    estado_ = LEYENDO_CABECERA;
    return true;
  }
  // Destuffing: a 0xA5 right after a stored 0xA5 toggles the keep flag, any
  // other byte sets it; so the second byte of a doubled 0xA5 is dropped,
  // while a single 0xA5 header after the start byte is kept.
  if (byte == kInicioTrama && buf_[n_ - 1] == kInicioTrama) {
    guardar_ = !guardar_;
  } else {
    guardar_ = true;
  }
  if (!guardar_) return false;

  switch (estado_) {
    case LEYENDO_CABECERA:
      guarda(byte);
      if (n_ == 6) {  // the length byte, index 5
        if (byte == 0) {
          estado_ = LEYENDO_CHECKSUM;
        } else {
          finDatos_ = std::size_t(byte) + 5;
          estado_ = LEYENDO_INFO;
        }
      }
      break;
    case LEYENDO_INFO:
      guarda(byte);
      if (n_ > finDatos_) estado_ = LEYENDO_CHECKSUM;
      break;
    case LEYENDO_CHECKSUM:
      guarda(byte);
      buf_[kIndChecksumRecibido] = byte;
      estado_ = (buf_[1] & kBitModoCrc8) ? LEYENDO_CRC : TRAMA_RECIBIDA;
      break;
    case LEYENDO_CRC:
      guarda(byte);
      buf_[kIndCrc8Recibido] = byte;
      estado_ = TRAMA_RECIBIDA;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace tralun
