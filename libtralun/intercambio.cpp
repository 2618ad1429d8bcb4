// Request-answer exchange of the bus master, plain send and receive, and the
// slave-side answer loop.
#include <iostream>

#include "libtralun/espera.h"
#include "libtralun/estadisticas.h"
#include "libtralun/trama.h"
#include "libtralun/tralun_intercambio.h"
#include "libtralun/traza.h"
#include "sys/clock.h"

using tralun::trazas;

namespace {

constexpr unsigned char kTipoAutodireccion = 3;
constexpr unsigned char kComandoAutodireccion = 0x87;
constexpr int kMaxLecturasDescartadas = 5;
constexpr uint64_t kPausaTrasRespuestaMicros = 100000;
constexpr unsigned char kTipoPeticionEsclavo = 4;
constexpr int kRondaEsclavoMilis = 100;
constexpr unsigned long kDireccionBroadcast = 0xFFFFFF;
// Bound on the frames of other modules skipped in one try, besides the time
// left, so that a stream of them cannot hold the exchange.
constexpr int kMaxLecturasAjenas = 32;

bool esAutodireccion(const mensaje& m) {
  return m[IND_TIPO_MENSAJE] == kTipoAutodireccion && m[IND_LONGITUD_MENSAJE] == 1 &&
         m[IND_DATOS_MENSAJE] == kComandoAutodireccion;
}

unsigned long direccion(const mensaje& m) {
  return (static_cast<unsigned long>(m[IND_DIRECCION_MENSAJE]) << 16) |
         (static_cast<unsigned long>(m[IND_DIRECCION_MENSAJE + 1]) << 8) | m[IND_DIRECCION_MENSAJE + 2];
}

// Milliseconds left of `timeout` since `inicio`, both on the monotonic clock;
// 0 when none.
int milisRestantes(uint64_t inicio, int timeout) {
  const uint64_t ahora = tralun::microsMonotonicos();
  const uint64_t pasados = ahora > inicio ? (ahora - inicio) / 1000u : 0;
  return pasados >= static_cast<uint64_t>(timeout) ? 0 : timeout - static_cast<int>(pasados);
}

// A frame whose last byte (checksum, or CRC-8 in CRC-8 mode) is 0xA5 ends
// with that byte doubled on the line, and the receiver stops at the first of
// the two. Before reading on after such a frame, the double is taken off so
// that it does not pass for the start of the next frame.
void quitaDobleFinal(tPuertoTralun* puerto, const mensaje& m, int espera) {
  const bool crc = (m[IND_CABECERA_MENSAJE] & tralun::kBitModoCrc8) != 0;
  if (m[crc ? IND_CRC8_RECIBIDO : IND_CHECKSUM_RECIBIDO] != tralun::kInicioTrama || espera <= 0) return;
  unsigned char doble = 0;
  leer_byte_tralun(static_cast<unsigned int>(puerto->fd), &doble, espera);
}

}  // namespace

extern "C" {

int TxRx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx, mensaje* rx, int timeout, int intentos,
                        int descartaAutodir, int noContarFallo, unsigned int* modoCrc) {
  if (intentos < 1) return RES_NADA_TRALUN;
  const unsigned long dir = direccion(*tx);
  for (int intento = 0; intento < intentos; ++intento) {
    tralun::cuentaIntento(dir);
    enviar_mensaje_nenlace(puerto, tx, (modoCrc != nullptr && *modoCrc != 0) ? 1u : 0u);
    const uint64_t inicio = tralun::microsMonotonicos();
    int espera = timeout;
    int ajenos = 0;
    for (int lecturas = 1;; ++lecturas) {
      int res = RES_TIMEOUT_TRALUN;
      if (espera > 0) res = recibir_mensaje_nenlace(puerto, rx, espera, (*tx)[IND_SECUENCIA_MENSAJE]);
      if (res != RES_OK_TRALUN) {
        if (!noContarFallo) tralun::cuentaFallo(dir);
        break;
      }
      if (trazas().nap) std::cout << "numLecturas: " << lecturas << "\r\n" << std::flush;
      if (esAutodireccion(*rx)) {
        tralun::cuentaAutodireccion();
        if (descartaAutodir == 1) {
          if (trazas().nap)
            std::cout << "Mensaje subcomando 0x87 (asignacion direccion) descartado, numLecturas: "
                      << lecturas << "\r\n"
                      << std::flush;
          if (lecturas < kMaxLecturasDescartadas) continue;
          break;  // the try ends without a failure
        }
      } else if (dir != kDireccionBroadcast && direccion(*rx) != dir) {
        // Another module's frame, most likely its answer to an earlier request
        // that came after its timeout: never taken as this module's answer.
        tralun::cuentaAjeno();
        TRALUN_AVISO("Answer from module " << direccion(*rx) << " discarded while waiting for module " << dir);
        espera = ++ajenos < kMaxLecturasAjenas ? milisRestantes(inicio, timeout) : 0;
        quitaDobleFinal(puerto, *rx, espera);
        continue;
      }
      if (modoCrc != nullptr) *modoCrc = ((*rx)[IND_CABECERA_MENSAJE] & tralun::kBitModoCrc8) ? 1u : 0u;
      sys::lineSleepMicros(kPausaTrasRespuestaMicros);
      return RES_OK_TRALUN;
    }
  }
  return RES_TIMEOUT_TRALUN;
}

void Tx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx) { enviar_mensaje_nenlace(puerto, tx, 0); }

int Rx_mensaje_tralun(tPuertoTralun* puerto, unsigned char secuencia, mensaje* rx, int timeout,
                      int intentos) {
  int res = RES_NADA_TRALUN;
  for (int i = 0; i < intentos; ++i) {
    res = recibir_mensaje_nenlace(puerto, rx, timeout, secuencia);
    if (res == RES_OK_TRALUN) break;
  }
  return res;
}

int RxTx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx, mensaje* rx, int timeout) {
  const int rondas = timeout < 0 ? 1 : timeout / kRondaEsclavoMilis + 1;
  for (int i = 0; i < rondas; ++i) {
    const int res = recibir_mensaje_nenlace(puerto, rx, kRondaEsclavoMilis, (*tx)[IND_SECUENCIA_MENSAJE]);
    if (res == RES_OK_TRALUN && (*rx)[IND_TIPO_MENSAJE] == kTipoPeticionEsclavo) {
      (*tx)[IND_SECUENCIA_MENSAJE] = (*rx)[IND_SECUENCIA_MENSAJE];
      enviar_mensaje_nenlace(puerto, tx, 0);
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
