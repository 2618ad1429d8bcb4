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
#pragma once
#include <cstdint>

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
