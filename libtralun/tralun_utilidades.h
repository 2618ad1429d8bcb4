// Bus frame capture, trace switches, CRC-32 and small text helpers.
//
// Capture: while a path is set, every frame sent or received by the link
// layer is appended to a classic pcap file (little-endian, link type 147)
// as a direction byte (1 sent by the controller, 0 received) followed by the
// N + 8 frame bytes. The file is opened and closed once per frame.
#pragma once

#include "libtralun/tralun_export.h"
#include "libtralun/tralun_mensaje.h"

enum tralun_debug_levels : int {
  TRALUN_DEBUG_NFIS = 0,  // physical layer
  TRALUN_DEBUG_NEN = 1,   // link layer
  TRALUN_DEBUG_NAP = 2,   // request-answer layer
  TRALUN_DEBUG_INT = 3,   // byte interface
};

// Link type of the capture file (first user link type).
constexpr unsigned int LINKTYPE_TRALUN = 147;

extern "C" {

// Stores a copy of the capture path (NULL: no capture) and returns it.
TRALUN_API const char* set_pcap_logfile(char const* ruta);
// Appends one record; creates the file with its header when it is missing.
TRALUN_API void write_tralun_msg_to_pcap(mensaje* m, unsigned char direccion);
// Switches one layer's trace on; any other value switches the link and
// request-answer traces off.
TRALUN_API void set_debug_tralun(tralun_debug_levels nivel);

// IEEE 802.3 CRC-32 continued from `crc` (0 to start) over len bytes; a
// length of 0 returns 0.
TRALUN_API unsigned int calcular_crc_32_tralun(unsigned long crc, unsigned char* datos,
                                               unsigned int len);
// "HH.LL" of the two low bytes in decimal (last two digits each), with the
// terminator: 6 bytes.
TRALUN_API void format_version_tralun(unsigned char* buf, unsigned int version);
// hextoasc_tralun, then a decimal point before the last `decimales`
// characters (none when 0) and a terminator at buf[ancho]. Refuses, writing
// nothing, a base below 8 or decimales not below ancho.
TRALUN_API void format_valor_tralun(unsigned char base, unsigned char* buf, unsigned int valor,
                                    unsigned char ancho, unsigned char decimales,
                                    unsigned char relleno);
// Exactly `ancho` characters: the lowest digits of valor in `base` (0-9, A,
// B, ...), right-aligned behind `relleno`; 0 gives only padding. No
// terminator. Refuses, writing nothing, a base below 8.
TRALUN_API void hextoasc_tralun(unsigned char* buf, unsigned long valor, unsigned char ancho,
                                unsigned char base, unsigned char relleno);
// Value of two hexadecimal characters; any other character counts as 0.
TRALUN_API unsigned char ascii_hex_tralun(unsigned char* texto);

}  // extern "C"
