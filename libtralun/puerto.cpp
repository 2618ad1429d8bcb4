// Serial configuration and byte moves of the bus port.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "libtralun/espera.h"
#include "libtralun/estado_puerto.h"
#include "libtralun/tralun_puerto.h"
#include "libtralun/traza.h"
#include "sys/clock.h"
#include "sys/serial.h"

namespace tralun {

EstadoPuerto& estadoPuerto() {
  static EstadoPuerto e;
  return e;
}

namespace {

// How long a write waits for a descriptor that does not take more bytes.
constexpr int kEsperaEscrituraMilis = 2000;

// The bus runs at 19200 or 38400 baud; any other rate asked for is 9600.
unsigned int velocidad(unsigned int baudios) { return baudios == 19200 || baudios == 38400 ? baudios : 9600; }

void abrir_puerto(tPuertoTralun* puerto, unsigned int baudios) {
  EstadoPuerto& e = estadoPuerto();
  std::cout << "Abriendo puerto TRALUN\r" << std::endl;
  e.oldtioGuardado = ::tcgetattr(puerto->fd, &e.oldtio) == 0;
  sys::SerialSettings ajustes;
  ajustes.baud = velocidad(baudios);
  ajustes.ignoreModemLines = true;
  ajustes.ignoreErrors = true;
  ::tcflush(puerto->fd, TCIFLUSH);
  sys::configureSerial(puerto->fd, ajustes);
  reset_puerto_tralun(static_cast<unsigned int>(puerto->fd));
  if (trazas().intf) std::cout << "Abierto puerto TRALUN\r" << std::endl;
  if (puerto->direccion > 1) {
    std::cout << "Asignado direccion IZQDA a TRALUN\r" << std::endl;
    puerto->direccion = DIRECCION_IZDA;
  }
  init_hard_pin(puerto);
  cambia_modo_tralun(puerto, MODO_RECEPCION);
  cambia_modo_tralun(puerto, MODO_RECEPCION);
}

void cerrar_puerto(tPuertoTralun* puerto) {
  EstadoPuerto& e = estadoPuerto();
  if (e.oldtioGuardado) ::tcsetattr(puerto->fd, TCSANOW, &e.oldtio);
  finish_hard_pin(puerto);
}

}  // namespace
}  // namespace tralun

using tralun::estadoPuerto;
using tralun::trazas;

extern "C" {

int AbrirPuerto_tralun(tPuertoTralun* puerto, unsigned int baudios) {
  tralun::abrir_puerto(puerto, baudios);
  return 0;
}

int CerrarPuerto_tralun(tPuertoTralun* puerto) {
  tralun::cerrar_puerto(puerto);
  return 0;
}

void reset_puerto_tralun(unsigned int fd) {
  tralun::EstadoPuerto& e = estadoPuerto();
  e.ind_frente = 0;
  e.ind_cola = 0;
  e.posLeidos = 0;
  e.finLeidos = 0;
  ::tcflush(static_cast<int>(fd), TCIFLUSH);
}

int leer_byte_tralun(unsigned int fd, unsigned char* byte, int timeout) {
  tralun::EstadoPuerto& e = estadoPuerto();
  // The timeout counts in 10 ms steps (timeout/10 + 1 polls, a wait of one
  // step after each empty one). The steps are waited as one wait on the line
  // that input ends at once, so an answer costs one wake-up instead of one
  // per step; a wake-up without input waits on for what is left. There are
  // never more waits than steps, whatever the clock does.
  const int pasos = timeout < 0 ? 0 : timeout / 10;
  uint64_t resto = uint64_t(pasos) * tralun::kPasoEsperaMicros;
  for (int esperas = 0; e.posLeidos == e.finLeidos;) {
    // One read takes what the line holds.
    const ssize_t r = ::read(static_cast<int>(fd), e.leidos, sizeof e.leidos);
    if (r > 0) {
      e.posLeidos = 0;
      e.finLeidos = static_cast<unsigned int>(r);
      break;
    }
    if (r < 0 && errno == EINTR) continue;
    if (resto == 0 || esperas++ >= pasos) return 0;
    const uint64_t antes = tralun::microsMonotonicos();
    if (!tralun::esperaEntrada(static_cast<int>(fd), resto)) {
      resto = 0;  // waited out: one last read
      continue;
    }
    const uint64_t ahora = tralun::microsMonotonicos();
    const uint64_t pasado = ahora > antes ? ahora - antes : 0;
    resto = pasado >= resto ? 0 : resto - pasado;
  }
  unsigned char* destino = &e.buffer_recep_tralun[e.ind_frente];
  *destino = e.leidos[e.posLeidos++];
  *byte = *destino;
  if (trazas().intf) {
    char t[4];
    std::snprintf(t, sizeof t, "%02x ", *destino);
    std::cout << t << std::flush;
  }
  e.ind_frente = (e.ind_frente + 1 >= tralun::kVueltaIndices) ? 0 : e.ind_frente + 1;
  return 1;
}

void enviar_byte_tralun(unsigned int fd, char byte) {
  unsigned char b = static_cast<unsigned char>(byte);
  if (trazas().intf) std::cout << tralun::hexBytes(&b, 1) << std::flush;
  enviar_buffer_tralun(fd, &b, 1);
}

void enviar_buffer_tralun(unsigned int fd, unsigned char* bytes, unsigned int n) {
  if (trazas().intf) {
    TRALUN_DEBUG(std::cout, "Enviado: " << n << "  dbytes:");
    std::cout << "ENVIADO " << sys::now() << ' ' << tralun::hexBytes(bytes, n) << std::endl;
  }
  unsigned int hechos = 0;
  while (hechos < n) {
    ssize_t r = ::write(static_cast<int>(fd), bytes + hechos, n - hechos);
    if (r > 0) {
      hechos += static_cast<unsigned int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        tralun::esperaSalida(static_cast<int>(fd), tralun::kEsperaEscrituraMilis))
      continue;
    int err = (r < 0) ? errno : EIO;
    TRALUN_ERROR("Error escribiendo en el puerto: " << std::strerror(err) << " (" << hechos << " de "
                                                      << n << " bytes enviados)");
    return;
  }
}

int hay_bytes_tralun(unsigned int) {
  const tralun::EstadoPuerto& e = estadoPuerto();
  if (e.ind_cola < e.ind_frente) return int(e.ind_cola + tralun::kVueltaIndices - e.ind_frente);
  return int(e.ind_cola - e.ind_frente);
}

void sleep_tralun(unsigned int micros) { sys::sleepMicros(micros); }

}  // extern "C"

