// Helpers shared by the direct-drive models (KOP, JOB, WUD), which talk to
// their modules themselves with one-parameter commands.
#pragma once
#include <cstdint>
#include <string>

#include "libtralun/tralun.h"
#include "tralun/modulos/trama_modelo.h"

namespace norvadb {
class tSqlite2parent;
}

namespace norva_modules {
namespace directo {

// The configuration is read again once this many seconds have passed since
// the last configuration answer.
constexpr long kCaducidadConfiguracion = 180;

// Sets `pendiente` once kCaducidadConfiguracion seconds have passed since
// `horaUltimaRespuesta` (the last configuration answer); returns `pendiente`.
bool caducaConfiguracion(long horaUltimaRespuesta, bool& pendiente);

// Takes the two alarm bytes of a status answer into the module's alarm words
// (`alarmas` the first, `statusDetallado` the second). True when they
// changed: the module then reads its configuration again and is saved.
bool tomaAlarmas(uint32_t byte1, uint32_t byte2, int32_t& alarmas, long& statusDetallado);

// Integer of a stored column (decimal text; missing or empty: 0).
uint32_t enteroColumna(const norvadb::tSqlite2parent* columna);
// "HH.LL" text of a version word.
std::string textoVersion(uint32_t version);

// Fills `tx` with the type-3 command `orden` (sequence 0) to `direccion`.
void construyeOrden(mensaje& tx, int direccion, const OrdenModulo& orden);
// Fills `tx` with a payload-less request of frame type `tipo` (sequence 0).
void construyePeticion(mensaje& tx, int direccion, int tipo);

// Exchanges `orden` with the module: 3 tries, address-assignment answers
// skipped, failures counted, in the module's frame check mode. True when the
// module answered echoing the command code in its first data byte.
bool enviaOrden(tPuertoTralun* puerto, int direccion, const OrdenModulo& orden, unsigned int* modoCrc);

// Log line of a variable that the model does not convert.
void logVariableDesconocida(const std::string& nombre);

}  // namespace directo
}  // namespace norva_modules
