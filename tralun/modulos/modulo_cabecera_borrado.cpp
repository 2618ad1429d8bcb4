// Removal of a module's rows from the module database.
#include <string>

#include "db/intentos.h"
#include "db/sentencias.h"
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"
#include "tralun/modulos/borrado_modulo.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

namespace {

// One delete of the module's rows: the table statement (attempts, pauses and
// error lines), and its table and key column for a single attempt.
struct tBorrado {
  bool (*conIntentos)(sqlite*, const norvadb::tSqlite2parent*);
  const char* tabla;
  const char* columna;
};

const tBorrado kBorrados[kBorradoHecho] = {
    {norvadb::tOrdenActfirmware::deleteIdtralun, norvadb::tOrdenActfirmware::kTabla, "idTralun"},
    {norvadb::tVariableModuloModif::deleteDirtralun, norvadb::tVariableModuloModif::kTabla, "dirTralun"},
    {norvadb::tVariableModulo::deleteDirtralun, norvadb::tVariableModulo::kTabla, "dirTralun"},
    {norvadb::tModulo::deleteIdtralun, norvadb::tModulo::kTabla, "idTralun"},
};

bool unaVez(sqlite* db, const tBorrado& b, const norvadb::tSqlite2int& direccion) {
  return norvadb::ejecutaUnaVez(db, norvadb::sentenciaDelete(b.tabla, {{b.columna, direccion.texto}}));
}

}  // namespace

int borraFilasModulo(sqlite* db, int direccion, int desde, bool unIntento) {
  const norvadb::tSqlite2int texto{direccion};
  for (int paso = desde < 0 ? 0 : desde; paso < kBorradoHecho; ++paso) {
    const tBorrado& b = kBorrados[paso];
    if (!(unIntento ? unaVez(db, b, texto) : b.conIntentos(db, &texto))) return paso;
  }
  return kBorradoHecho;
}

std::string sentenciaBorrado(int direccion, int paso) {
  if (paso < 0 || paso >= kBorradoHecho) return "";
  const tBorrado& b = kBorrados[paso];
  return norvadb::sentenciaDelete(b.tabla, {{b.columna, norvadb::tSqlite2int{direccion}.texto}});
}

bool tModuloCabecera::borraModuloBaseDatos(sqlite* db, int* pasoFallido) {
  // Each delete stands alone: the first that fails ends the removal.
  const int paso = borraFilasModulo(db, int(dirTralun), kBorraOrdenesFirmware, false);
  if (pasoFallido != nullptr) *pasoFallido = paso;
  if (paso != kBorradoHecho) return false;
  filas_->anotaFila(int(dirTralun), false);
  return true;
}

}  // namespace norva_modules
