// The checkers' read of table alarma (tservicechecker::ultimaAlarmaRecuperada),
// apart from the rest of the base so that what links the base alone (the
// BER fuzzer) needs no database layer.
#include <memory>

#include "db/tAlarma.h"
#include "vigil/servicechecker.h"

namespace norva {

int tservicechecker::ultimaAlarmaRecuperada(const char* tipo) {
  if (veredictoAlarma_ != nullptr && veredictoAlarma_->ilegible()) return -1;
  bool leido = false;
  const std::unique_ptr<norvadb::tAlarma> fila = norvadb::tAlarma::ultimaPorTipo(dbStatus_, tipo, leido);
  if (!leido) {
    if (veredictoAlarma_ != nullptr) veredictoAlarma_->anotaFallo(true);
    return -1;
  }
  return fila != nullptr && !fila->abierta() ? 1 : 0;
}

}  // namespace norva
