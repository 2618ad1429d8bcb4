// Trace switches and log lines of the library (internal).
//
// The library writes to the standard streams, never to syslog: errors as
// "[ERROR]<function>: <text>" on the error stream (warnings likewise as
// "[WARNING]<function>: <text>"), traces as
// "[DEBUG]<function>: <text>" on the stream each layer uses, only while the
// layer's switch is on.
#pragma once
#include <iostream>
#include <sstream>
#include <string>

namespace tralun {

struct Trazas {
  unsigned int nfis = 0;  // physical layer
  unsigned int nen = 0;   // link layer
  unsigned int nap = 0;   // request-answer layer
  unsigned int intf = 0;  // byte interface
};
Trazas& trazas();

void lineaError(const char* funcion, const std::string& texto);
void lineaAviso(const char* funcion, const std::string& texto);
void lineaDebug(std::ostream& os, const char* funcion, const std::string& texto);

// Text of bytes as two-digit upper-case hexadecimal, each followed by a blank.
std::string hexBytes(const unsigned char* bytes, std::size_t n, unsigned char xorDatos = 0);

}  // namespace tralun

#define TRALUN_ERROR(streamed)                    \
  do {                                            \
    std::ostringstream tralun_os_;                \
    tralun_os_ << streamed;                       \
    ::tralun::lineaError(__func__, tralun_os_.str()); \
  } while (0)

#define TRALUN_AVISO(streamed)                    \
  do {                                            \
    std::ostringstream tralun_os_;                \
    tralun_os_ << streamed;                       \
    ::tralun::lineaAviso(__func__, tralun_os_.str()); \
  } while (0)

#define TRALUN_DEBUG(stream, streamed)                       \
  do {                                                       \
    std::ostringstream tralun_os_;                           \
    tralun_os_ << streamed;                                  \
    ::tralun::lineaDebug((stream), __func__, tralun_os_.str()); \
  } while (0)
