// Request-answer exchange of the bus master, plain send and receive, and the
// slave-side answer loop.
#include <iostream>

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

bool esAutodireccion(const mensaje& m) {
  return m[IND_TIPO_MENSAJE] == kTipoAutodireccion && m[IND_LONGITUD_MENSAJE] == 1 &&
         m[IND_DATOS_MENSAJE] == kComandoAutodireccion;
}

unsigned long direccion(const mensaje& m) {
  return (static_cast<unsigned long>(m[IND_DIRECCION_MENSAJE]) << 16) |
         (static_cast<unsigned long>(m[IND_DIRECCION_MENSAJE + 1]) << 8) | m[IND_DIRECCION_MENSAJE + 2];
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
    for (int lecturas = 1;; ++lecturas) {
      const int res = recibir_mensaje_nenlace(puerto, rx, timeout, (*tx)[IND_SECUENCIA_MENSAJE]);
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
