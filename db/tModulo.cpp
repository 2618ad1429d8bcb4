/*
 * Instantiates tFila for tModulo and defines the four counter setters, each passing the column
 * pointer and its own modified flag to asignaColumna.
 */
#include "db/tModulo.h"

#include "db/tFila_impl.h"

namespace norvadb {

// Instantiating tFila here pairs with the header's extern template, so other files link against
// this copy.
template class tFila<tModulo>;

void tModulo::setIntentosEnvioFallidosTralun(const tSqlite2parent& valor) {
  asignaColumna(intentosEnvioFallidosTralun, intentosEnvioFallidosTralunModificado, valor);
}

void tModulo::setIntentosEnvioRealizadosTralunUltimoPeriodo(const tSqlite2parent& valor) {
  asignaColumna(intentosEnvioRealizadosTralunUltimoPeriodo, intentosEnvioRealizadosTralunUltimoPeriodoModificado,
                valor);
}

void tModulo::setIntentosEnvioFallidosTralunUltimoPeriodo(const tSqlite2parent& valor) {
  asignaColumna(intentosEnvioFallidosTralunUltimoPeriodo, intentosEnvioFallidosTralunUltimoPeriodoModificado, valor);
}

void tModulo::setLedEncendido(const tSqlite2parent& valor) { asignaColumna(ledEncendido, ledEncendidoModificado, valor); }

}  // namespace norvadb
