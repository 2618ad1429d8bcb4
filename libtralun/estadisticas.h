// Bus statistics counters (internal side): what the exchange counts.
#pragma once

namespace tralun {

// One send attempt to `direccion` (counted per module when it has counters).
void cuentaIntento(unsigned long direccion);
// One failed attempt to `direccion`.
void cuentaFallo(unsigned long direccion);
// One address-assignment frame received as an answer.
void cuentaAutodireccion();
// One answer frame from another address than the one asked (a late answer).
void cuentaAjeno();

}  // namespace tralun
