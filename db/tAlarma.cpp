#include "db/tAlarma.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "db/tFila_impl.h"

namespace norvadb {

template class tFila<tAlarma>;

bool tAlarma::update(sqlite* db) {
  paraCadaColumna([](const char*, auto* columna, bool modificado) {
    if (!modificado || columna == nullptr || columna->texto == nullptr) return;
    if (char* porcentaje = std::strchr(columna->texto, '%')) *porcentaje = ' ';
  });
  return tFila<tAlarma>::update(db);
}

bool tAlarma::abierta() const {
  return timeRecover == nullptr || timeRecover->texto == nullptr || std::strtol(timeRecover->texto, nullptr, 10) == 0;
}

int tAlarma::ultimaAlarmaPorTipo(sqlite* db, const tSqlite2parent& tipo) {
  std::unique_ptr<std::vector<tAlarma*>> filas(
      doSelect(db, " WHERE tipo LIKE %Q ORDER BY %q", tipo.texto, "timeCreacion DESC LIMIT 1"));
  const int resultado = !filas->empty() && !filas->front()->abierta() ? 1 : 0;
  for (tAlarma* f : *filas) delete f;
  return resultado;
}

}  // namespace norvadb
