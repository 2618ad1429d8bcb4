/*
 * Writes the pcap file header and one record per frame as little-endian bytes into a buffer the
 * caller sizes. Each helper stores its value low byte first and returns the position just past it,
 * so the calls chain along the buffer.
 */
#include "libtralun/pcap_formato.h"

#include <cstring>

#include "libtralun/tralun_utilidades.h"

namespace tralun {

namespace {

unsigned char* le16(unsigned char* p, unsigned int v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  return p + 2;
}

unsigned char* le32(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  return p + 4;
}

}  // namespace

void cabeceraPcap(unsigned char* salida) {
  unsigned char* p = le32(salida, 0xa1b2c3d4UL);
  p = le16(p, 2);
  p = le16(p, 4);
  p = le32(p, 0);  // time zone offset
  p = le32(p, 0);  // timestamp accuracy
  p = le32(p, 0);  // snapshot length
  le32(p, LINKTYPE_TRALUN);
}

std::size_t registroPcap(const mensaje& m, unsigned char direccion, unsigned long segundos,
                         unsigned long microsegundos, unsigned char* salida) {
  // The frame is its data length plus 8 bytes. For N = 3: trama is 11, both lengths are 12, and 28
  // bytes are written in all.
  const std::size_t trama = std::size_t(m[IND_LONGITUD_MENSAJE]) + 8;
  unsigned char* p = le32(salida, segundos);
  p = le32(p, microsegundos);
  p = le32(p, trama + 1);
  p = le32(p, trama + 1);
  *p++ = direccion;
  std::memcpy(p, m.bytes, trama);
  return kTamCabeceraRegistroPcap + 1 + trama;
}

}  // namespace tralun
