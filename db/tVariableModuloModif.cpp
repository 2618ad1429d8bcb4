#include "db/tVariableModuloModif.h"

#include "db/intentos.h"
#include "db/tFila_impl.h"

namespace norvadb {

bool tVariableModuloModif::devuelveTomadas(sqlite* db) {
  const tInformeFallo informe{"devuelveTomadas", [](int intento, int) {
                                return std::string("Error updating register data in table ") + kTabla +
                                       " . Attempt: " + std::to_string(intento);
                              }};
  return ejecutaConIntentos(
      db, std::string("UPDATE ") + kTabla + " SET leidoControlTralun = '0' WHERE leidoControlTralun LIKE '1'", informe);
}

template class tFila<tVariableModuloModif>;

}  // namespace norvadb
