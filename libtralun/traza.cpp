/*
 * Keeps the library's trace switches in one function-local static Trazas that every layer reads
 * through trazas(), writes the "[ERROR]", "[WARNING]" and "[DEBUG]" lines, and turns frame bytes
 * into hexadecimal text for traces. The C entry points only set switches; whether a trace line is
 * written is decided by each layer when it reads its switch.
 */
#include "libtralun/traza.h"

#include "libtralun/tralun_utilidades.h"

namespace tralun {

Trazas& trazas() {
  static Trazas t;
  return t;
}

void lineaError(const char* funcion, const std::string& texto) {
  std::cerr << "[ERROR]" << funcion << ": " << texto << std::endl;
}

void lineaAviso(const char* funcion, const std::string& texto) {
  std::cerr << "[WARNING]" << funcion << ": " << texto << std::endl;
}

void lineaDebug(std::ostream& os, const char* funcion, const std::string& texto) {
  os << "[DEBUG]" << funcion << ": " << texto << std::endl;
}

std::string hexBytes(const unsigned char* bytes, std::size_t n, unsigned char xorDatos) {
  static const char digitos[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    // A non-zero xorDatos undoes the data masking before printing: a stored 0xF0 with xorDatos
    // 0x55 is shown as "A5 ".
    unsigned char b = bytes[i] ^ xorDatos;
    s += digitos[b >> 4];
    s += digitos[b & 0x0F];
    s += ' ';
  }
  return s;
}

}  // namespace tralun

extern "C" {

void set_debug_tralun(tralun_debug_levels nivel) {
  tralun::Trazas& t = tralun::trazas();
  switch (nivel) {
    case TRALUN_DEBUG_NFIS: t.nfis = 1; break;
    case TRALUN_DEBUG_NEN: t.nen = 1; break;
    case TRALUN_DEBUG_NAP: t.nap = 1; break;
    case TRALUN_DEBUG_INT: t.intf = 1; break;
    // The physical-layer and byte-interface switches are left as they were here; only
    // set_debug_nfis_tralun and set_debug_int_tralun turn them off.
    default:
      t.nen = 0;
      t.nap = 0;
      break;
  }
}

void set_debug_nfis_tralun(unsigned int activo) { tralun::trazas().nfis = activo; }
void set_debug_nen_tralun(unsigned int activo) { tralun::trazas().nen = activo; }
void set_debug_int_tralun(unsigned int activo) { tralun::trazas().intf = activo; }

}  // extern "C"
