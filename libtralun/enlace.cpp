// Link layer (checksum, CRC-8 mode, sequence check) and physical layer
// (stuffing, byte-wise receive) of the module bus.
#include <cstring>

#include "libtralun/trama.h"
#include "libtralun/tralun_mensaje.h"
#include "libtralun/tralun_utilidades.h"
#include "libtralun/traza.h"
#include "sys/clock.h"

using tralun::trazas;

namespace {

// The length byte gives the number of data bytes. Applying the XOR twice restores the data, which
// the send path relies on.
void xorDatos(mensaje* m) {
  const unsigned int n = (*m)[IND_LONGITUD_MENSAJE];
  for (unsigned int i = 0; i < n; ++i) (*m)[IND_DATOS_MENSAJE + i] ^= tralun::kXorDatosCrc8;
}

bool modoCrc8(const unsigned char* trama) { return (trama[IND_CABECERA_MENSAJE] & tralun::kBitModoCrc8) != 0; }

// Stored bytes of a received frame, with the data unscrambled in CRC-8 mode.
std::string volcado(const unsigned char* buf, std::size_t n) {
  // Frames too short to hold data, and normal-mode frames, are dumped exactly as stored.
  if (n <= IND_DATOS_MENSAJE || !modoCrc8(buf)) return tralun::hexBytes(buf, n);
  const std::size_t finDatos = IND_DATOS_MENSAJE + std::size_t(buf[IND_LONGITUD_MENSAJE]);
  std::string s = tralun::hexBytes(buf, IND_DATOS_MENSAJE);
  // The data length is clamped to the bytes actually received, in case the frame was cut off.
  const std::size_t datos = (n < finDatos ? n : finDatos) - IND_DATOS_MENSAJE;
  s += tralun::hexBytes(buf + IND_DATOS_MENSAJE, datos, tralun::kXorDatosCrc8);
  // The bytes after the data, checksum and CRC, are dumped without the XOR.
  if (n > finDatos) s += tralun::hexBytes(buf + finDatos, n - finDatos);
  return s;
}

}  // namespace

extern "C" {

mensaje mensaje_tx;
mensaje mensaje_rx;

// Sums bytes 1..len inclusive, skipping the start byte at index 0, and accepts a sum of 0 modulo
// 256. For example, 0x10, 0x20, 0xD0 sum to 0x100 and pass.
int comprobar_checksum(unsigned char* trama, int len) {
  unsigned int suma = 0;
  for (int i = 1; i <= len; ++i) suma += trama[i];
  return (suma & 0xFFu) == 0 ? RES_OK_TRALUN : RES_ERROR_CHECKSUM_TRALUN;
}

void enviar_mensaje_nfisico(tPuertoTralun* puerto, mensaje* m, unsigned int len) {
  // The length is clamped so stuffing never reads past the message.
  if (len > sizeof(mensaje)) len = sizeof(mensaje);
  if (trazas().nfis) TRALUN_DEBUG(std::cerr, " enviar_mensaje_nfisico, nbytes: " << len);
  // Reset, switch to transmit, send, then switch back: the port is always left in receive mode
  // after a send.
  reset_puerto_tralun(static_cast<unsigned int>(puerto->fd));
  cambia_modo_tralun(puerto, MODO_TRANSMISION);
  // Sized for the worst-case stuffed length of a full message.
  unsigned char enviar[tralun::tamRellenada(sizeof(mensaje))];
  const std::size_t n = tralun::rellenaTrama(m->bytes, len, enviar);
  if (trazas().nfis) TRALUN_DEBUG(std::cerr, " enviar_mensaje_nfisico, buffer final nbytes: " << n);
  enviar_buffer_tralun(static_cast<unsigned int>(puerto->fd), enviar, static_cast<unsigned int>(n));
  cambia_modo_tralun(puerto, MODO_RECEPCION);
}

int recibir_mensaje_nfisico(tPuertoTralun* puerto, unsigned char* buf, int timeout) {
  using R = tralun::ReceptorTrama;
  // The receiver writes straight into buf; the caller's buffer must hold a whole frame.
  R receptor(buf);
  const bool traza = trazas().nfis != 0;
  int res = RES_TIMEOUT_TRALUN;
  for (;;) {
    unsigned char byte = 0;
    // The timeout applies to each byte separately, so a slow frame can take longer in total than
    // one timeout.
    if (!leer_byte_tralun(static_cast<unsigned int>(puerto->fd), &byte, timeout)) {
      if (traza) TRALUN_DEBUG(std::cerr, "Timeout in reception");
      break;
    }
    // The states before and after each byte are compared only to trace the transitions.
    const R::Estado antes = receptor.estado();
    const bool guardado = receptor.entra(byte);
    const R::Estado despues = receptor.estado();
    if (traza) {
      if (guardado && antes == R::LEYENDO_CABECERA)
        TRALUN_DEBUG(std::cerr, "state= READING_HEADER, leido: " << tralun::hexBytes(&byte, 1));
      if (despues != antes) {
        if (despues == R::LEYENDO_INFO)
          TRALUN_DEBUG(std::cerr, "state= READING_INFO, data_end: " << receptor.finDatos());
        else if (despues == R::LEYENDO_CHECKSUM)
          TRALUN_DEBUG(std::cerr, "state= READING_CHECKSUM");
        else if (despues == R::LEYENDO_CRC)
          TRALUN_DEBUG(std::cerr, "state= READING_CRC");
        else if (despues == R::TRAMA_RECIBIDA)
          TRALUN_DEBUG(std::cerr, "res_op= TRAMA_RECIBIDA");
      }
    }
    // Reception ends on the first complete frame; any bytes after it stay unread.
    if (despues == R::TRAMA_RECIBIDA) {
      res = RES_OK_TRALUN;
      break;
    }
  }
  if (traza) {
    TRALUN_DEBUG(std::cerr, "Recibido (res: " << res << ") : " << receptor.guardados() << " bytes. Datos: ");
    std::cerr << "RECIBIDO " << sys::now() << ' ' << volcado(buf, receptor.guardados()) << std::endl;
  }
  return res;
}

void enviar_mensaje_nenlace(tPuertoTralun* puerto, mensaje* m, unsigned int modo) {
  // Any nonzero mode selects CRC-8 mode.
  const bool crc = modo != 0;
  const unsigned int n = (*m)[IND_LONGITUD_MENSAJE];
  (*m)[IND_INICIO_MENSAJE] = tralun::kInicioTrama;
  (*m)[IND_CABECERA_MENSAJE] =
      tralun::cabeceraTrama((*m)[IND_TIPO_MENSAJE], (*m)[IND_SECUENCIA_MENSAJE], crc);
  if (trazas().nen)
    TRALUN_DEBUG(std::cout, (crc ? "Sending mesage in CRC8 mode" : "Sending mesage in normal mode"));
  // The data are scrambled before the checksum and CRC are computed, so both cover the bytes as
  // they go on the wire.
  if (crc) xorDatos(m);
  (*m)[IND_DATOS_MENSAJE + n] = tralun::checksumTrama(m->bytes, 1, 5 + n);
  if (crc) (*m)[IND_DATOS_MENSAJE + n + 1] = crc8(0, m->bytes + 1, 5 + n);
  // The frame is the data plus 7 bytes, and one more for the CRC.
  enviar_mensaje_nfisico(puerto, m, n + (crc ? 8 : 7));
  // The data are unscrambled again, so the caller's message comes back unchanged and is logged
  // plain.
  if (crc) xorDatos(m);
  write_tralun_msg_to_pcap(m, 1);
}

int recibir_mensaje_nenlace(tPuertoTralun* puerto, mensaje* m, int timeout, unsigned char secuencia) {
  const int res = recibir_mensaje_nfisico(puerto, m->bytes, timeout);
  if (res != RES_OK_TRALUN) {
    // Failed receptions are logged to the capture as well.
    write_tralun_msg_to_pcap(m, 0);
    return res;
  }
  const unsigned int n = (*m)[IND_LONGITUD_MENSAJE];
  // The summed range includes the checksum byte, so a correct frame sums to zero.
  const bool checksumOk = comprobar_checksum(m->bytes, int(6 + n)) == RES_OK_TRALUN;
  if (!checksumOk)
    TRALUN_ERROR("Checksum NOK in message received");
  else if (trazas().nen)
    TRALUN_DEBUG(std::cout, "Checksum OK in message received");
  // The mode comes from the received header bit, not from the caller.
  const bool crc = modoCrc8(m->bytes);
  if (crc) {
    // The CRC is checked over the scrambled data, before xorDatos runs.
    const bool crcOk = crc8(0, m->bytes + 1, 5 + n) == (*m)[IND_CRC8_RECIBIDO];
    // In CRC-8 mode a bad checksum or a bad CRC both return the checksum error.
    if (!checksumOk || !crcOk) {
      TRALUN_ERROR("CRC8 NOK in message received");
      TRALUN_ERROR("ERROR CHECKSUM1 in message received");
      return RES_ERROR_CHECKSUM_TRALUN;
    }
    if (trazas().nen) TRALUN_DEBUG(std::cout, "CRC8 OK in message received");
  } else {
    if (trazas().nen) TRALUN_DEBUG(std::cout, "Will not check CRC8");
    if (!checksumOk) {
      TRALUN_ERROR("ERROR CHECKSUM1 in message received");
      return RES_ERROR_CHECKSUM_TRALUN;
    }
  }
  // The low nibble of the header is the type and bits 4..6 are the sequence number.
  const unsigned char cabecera = (*m)[IND_CABECERA_MENSAJE];
  (*m)[IND_TIPO_MENSAJE] = cabecera & 0x0F;
  (*m)[IND_SECUENCIA_MENSAJE] = (cabecera >> 4) & 7;
  if ((*m)[IND_SECUENCIA_MENSAJE] != secuencia) {
    TRALUN_ERROR("SEQUENCE ERROR: Expected: " << unsigned(secuencia) << " Recieved: "
                                              << unsigned((*m)[IND_SECUENCIA_MENSAJE]));
    write_tralun_msg_to_pcap(m, 0);
    return RES_ERROR_SECUENCIA_TRALUN;
  }
  // Unscrambled only after every check has passed.
  if (crc) xorDatos(m);
  write_tralun_msg_to_pcap(m, 0);
  return RES_OK_TRALUN;
}

}  // extern "C"
