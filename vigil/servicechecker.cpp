/*
 * Default base of every checker: no setting is claimed, no immediate HARD error is asked for, and
 * the lent database handles are stored; also the hex-to-bytes decoder.
 */
#include "vigil/servicechecker.h"

namespace norva {

int tservicechecker::procesaParametro(const char*, const char*) { return 0; }

int tservicechecker::errorHardInmediato() { return 0; }

void tservicechecker::asignaBasesDatos(sqlite* modulos, sqlite* status, sqlite* configuracion) {
  dbModulos_ = modulos;
  dbStatus_ = status;
  dbConfiguracion_ = configuracion;
}

namespace {

int digito(char c) { return c >= '0' && c <= '9' ? c - '0' : c - 55; }

}  // namespace

int hexToBytes(const char* text, unsigned char* out, int len) {
  out[0] = 1;
  int n = 0;
  for (int p = 0; p < len; p += 2) {
    // The high digit times 16, kept within a byte; "1F" gives 16 here, then 16 + 15 = 31 below.
    unsigned byte = unsigned(digito(text[p]) * 16) % 256;
    byte = (byte + unsigned(digito(text[p + 1]))) % 256;
    out[p / 2] = static_cast<unsigned char>(byte);
    ++n;
  }
  return n;
}

}  // namespace norva
