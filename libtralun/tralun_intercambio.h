// Request-answer exchange of the bus master and the bus statistics counters.
//
// TxRx_mensaje_tralun sends a request to one module and waits for its answer,
// with retries. Every attempt and every failed attempt is counted in total
// and, for addresses 1..dirUltimoModuloStats (at most 1024), per module.
// Address-assignment frames (frame type 3, one data byte 0x87) sent by
// modules that have no address yet are counted and can be skipped.
// An answer is taken only from the address asked (any address for a request
// to the broadcast address FF FF FF): a frame of another module, such as a
// late answer to an earlier request, is counted, logged as a warning and
// skipped, and the exchange goes on waiting within what is left of the
// timeout.
#pragma once

#include "libtralun/tralun_export.h"
#include "libtralun/tralun_mensaje.h"
#include "libtralun/tralun_puerto.h"

// Highest module address with counters of its own.
constexpr unsigned int MAX_MODULOS_STATS_TRALUN = 1024;

extern "C" {

// Sends tx to the address in its bytes 2..4 and waits for the answer in rx.
//   timeout            per-byte receive timeout in milliseconds; after a
//                      frame of another address the wait for the answer
//                      ends this long after the request was sent
//   intentos           tries; below 1 nothing is sent and 0 is returned
//   descartaAutodir    1: address-assignment answers are skipped (five per try)
//   noContarFallo      non-zero: failed tries are not counted as failures
//   modoCrc            NULL: normal mode; otherwise *modoCrc selects CRC-8 mode
//                      for the request and receives the mode of the answer
// Returns 1 with the answer (after a 100 ms pause), 4 after all tries failed.
TRALUN_API int TxRx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx, mensaje* rx, int timeout,
                                   int intentos, int descartaAutodir, int noContarFallo,
                                   unsigned int* modoCrc);
// Sends in normal mode without waiting for an answer; not counted.
TRALUN_API void Tx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx);
// Receives up to `intentos` times until a valid frame; returns the last
// receive result, 0 when intentos <= 0.
TRALUN_API int Rx_mensaje_tralun(tPuertoTralun* puerto, unsigned char secuencia, mensaje* rx,
                                 int timeout, int intentos);
// Slave side: waits about `timeout` ms (rounds of 100 ms) for a request of
// frame type 4 and answers it with tx carrying the request's sequence number.
// Returns 1 when a request was answered, else 0.
TRALUN_API int RxTx_mensaje_tralun(tPuertoTralun* puerto, mensaje* tx, mensaje* rx, int timeout);

// Clears the per-module counters of addresses beyond min(n, 1024) and sizes
// them for that many addresses; a non-zero `reset` clears every counter,
// totals included.
TRALUN_API void initStats_tralun(unsigned int n, unsigned char reset);
TRALUN_API int getNumIntentosEnvioRealizados_tralun();
TRALUN_API int getNumIntentosEnvioFallidos_tralun();
TRALUN_API int getNumMensajesAutoDireccionRecibidos_tralun();
// Frames from another address than the one asked, skipped by the exchange
// (cleared by a reset of initStats_tralun).
TRALUN_API int getNumMensajesAjenosRecibidos_tralun();
// 0 for address 0 and for addresses without counters.
TRALUN_API int getNumIntentosEnvioRealizadosModulo_tralun(unsigned int direccion);
TRALUN_API int getNumIntentosEnvioFallidosModulo_tralun(unsigned int direccion);

}  // extern "C"
