// Fuzz target: arbitrary bytes on the bus line, taken frame after frame by
// the link-layer receive (with every trace and the capture switched on by the
// first input byte), and every valid frame sent back out.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <unistd.h>

#include "libtralun/tralun.h"

namespace {

class Nulo : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

int g_lectura = -1;
int g_escritura = -1;
tPuertoTralun g_salida;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Nulo nulo;
  std::cout.rdbuf(&nulo);
  std::cerr.rdbuf(&nulo);
  int p[2];
  if (::pipe2(p, O_NONBLOCK) != 0) std::abort();
  ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  g_lectura = p[0];
  g_escritura = p[1];
  g_salida.fd = ::open("/dev/null", O_WRONLY);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n == 0 || n > (1u << 19)) return 0;
  const uint8_t opciones = datos[0];
  set_debug_nfis_tralun(opciones & 1);
  set_debug_nen_tralun(opciones & 2);
  set_debug_tralun(static_cast<tralun_debug_levels>((opciones >> 2) & 7));
  set_pcap_logfile((opciones & 0x20) ? "/dev/null" : nullptr);
  const unsigned char secuencia = (opciones >> 6) & 3;

  reset_puerto_tralun(unsigned(g_lectura));  // nothing read ahead from the last input
  size_t escritos = 0;
  while (escritos < n - 1) {
    ssize_t r = ::write(g_escritura, datos + 1 + escritos, n - 1 - escritos);
    if (r <= 0) std::abort();
    escritos += size_t(r);
  }
  tPuertoTralun entrada;
  entrada.fd = g_lectura;
  for (size_t vueltas = 0; vueltas <= n; ++vueltas) {
    mensaje m;
    for (unsigned char& b : m.bytes) b = 0xCC;
    const int r = recibir_mensaje_nenlace(&entrada, &m, 0, secuencia);
    if (r == RES_TIMEOUT_TRALUN) break;
    if (r != RES_OK_TRALUN && r != RES_ERROR_CHECKSUM_TRALUN && r != RES_ERROR_SECUENCIA_TRALUN) std::abort();
    if (r == RES_OK_TRALUN) {
      if (m[IND_TIPO_MENSAJE] > 15 || m[IND_SECUENCIA_MENSAJE] != secuencia) std::abort();
      enviar_mensaje_nenlace(&g_salida, &m, m[IND_CABECERA_MENSAJE] & 0x80);
    }
  }
  // Leave nothing behind for the next input.
  unsigned char resto[4096];
  while (::read(g_lectura, resto, sizeof resto) > 0) {
  }
  return 0;
}
