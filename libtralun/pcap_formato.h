// Encoding of the bus frame capture file (internal): classic pcap,
// little-endian, link type 147.
#pragma once
#include <cstddef>

#include "libtralun/tralun_mensaje.h"

namespace tralun {

constexpr std::size_t kTamCabeceraPcap = 24;
constexpr std::size_t kTamCabeceraRegistroPcap = 16;
// Record header, direction byte and the longest frame (N = 255).
constexpr std::size_t kMaxRegistroPcap = kTamCabeceraRegistroPcap + 1 + 8 + 255;

// File header: magic 0xa1b2c3d4, version 2.4, zone and accuracy 0,
// snapshot length 0, link type 147.
void cabeceraPcap(unsigned char* salida);

// One record: time, captured and original length N + 9, the direction byte
// and the frame bytes 0 .. 7+N of the message. Returns the bytes written.
std::size_t registroPcap(const mensaje& m, unsigned char direccion, unsigned long segundos,
                         unsigned long microsegundos, unsigned char* salida);

}  // namespace tralun
