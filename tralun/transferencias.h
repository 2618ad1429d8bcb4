// Transfers of data to one module: the addressed transfer (begin, blocks of
// up to 253 bytes, end, each acknowledged), the order that switches the
// module and the bus port to another speed, and the firmware update entry,
// which loads the image named by a firmware order and hands it to the model.
//
// Transfer frames are type-3 frames to the module's address, data byte 0 the
// command and byte 1 the transfer type:
//   begin  0x80, type, total size (32 bits, most significant byte first)
//   block  0x81, type, up to 253 payload bytes   (sequence 1, 2, ... mod 8)
//   end    0x82, type                            (next sequence)
//   speed  0x84, new speed (24 bits, most significant byte first)
// Each must be answered with the same command byte (and sequence).
//
// Module families whose modules take transfers in another way (every frame at
// sequence 0, a longer data timeout, a check value in the end frame, other
// block sizes, their own progress and log lines) run the same loop with a
// tFormaTransferencia of their own.
#pragma once
#include <cstdint>
#include <functional>

#include "db/sqlite2.h"
#include "libtralun/tralun.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norvadb {
class tOrdenActfirmware;
}

namespace norva_modules {

class tCabecera;

// Largest payload of one block frame.
constexpr uint32_t kBloqueTransferencia = 253;

// The three frames of a transfer.
enum class tEtapaTransferencia { inicio, bloque, fin };

// How one transfer is framed and reported. The defaults are the addressed
// transfer described above.
struct tFormaTransferencia {
  uint32_t tamBloque = kBloqueTransferencia;  // payload bytes per block (1..253)
  bool secuenciaFija = false;                 // every frame at sequence 0
  int timeoutMs = 2000;                       // begin and end frames
  int timeoutBloqueMs = 2000;                 // block frames
  bool crcEnFin = false;  // end frame carries the CRC-32 of the payload, high byte first
  // Called after each acknowledged block with the payload bytes sent so far.
  std::function<void(uint32_t enviados)> progreso;
  // Called once when a frame fails (exchange result, or 1 for a wrong answer),
  // in place of the default error line.
  std::function<void(tEtapaTransferencia etapa, int resultado, uint32_t enviados)> fallo;
};

// What a transfer came to.
struct tResultadoTransferencia {
  bool ok = false;          // the module acknowledged the end frame
  bool finEnviado = false;  // the end frame was tried (begin and every block went through)
  uint32_t enviados = 0;    // payload bytes acknowledged
  uint32_t crc = 0;         // CRC-32 of the bytes acknowledged
};

// Runs one transfer of `tam` bytes of `datos` of transfer type `tipo` to the
// module as `forma` says. Frames go in the module's frame-check mode.
tResultadoTransferencia transfiere(tModuloCabecera& modulo, tPuertoTralun* puerto, int tipo,
                                   const unsigned char* datos, uint32_t tam, const tFormaTransferencia& forma);

// 1 when the module acknowledged the end frame, 0 otherwise (one error log
// line). Frames go in the module's frame-check mode.
int enviaTransferencia(tModuloCabecera& modulo, tPuertoTralun* puerto, int tipo, const unsigned char* datos,
                       uint32_t tam);

// True when the module confirmed the change and the port was reopened at the
// new speed (19200 and 38400 take effect, any other speed gives 9600).
bool cambiaVelocidadRapida(tModuloCabecera& modulo, tPuertoTralun* puerto, unsigned int velocidad);

// Loads the image file named by the order's `pathFichero` and runs the
// model's firmware update (actualizaFirmwareModulo) with it; its result, or 0 when the image
// cannot be read.
int actualizaFirmware(tModuloCabecera& modulo, sqlite* moduloDb, tCabecera* owner,
                      norvadb::tOrdenActfirmware* orden);

}  // namespace norva_modules
