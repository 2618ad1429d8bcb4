// Removal of a module's rows from the module database.
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

bool tModuloCabecera::borraModuloBaseDatos(sqlite* db, bool conColas) {
  const norvadb::tSqlite2int direccion{int(dirTralun)};
  // Each delete stands alone: the first that fails ends the removal.
  if (conColas) {
    if (!norvadb::tOrdenActfirmware::deleteIdtralun(db, &direccion)) return false;
    if (!norvadb::tVariableModuloModif::deleteDirtralun(db, &direccion)) return false;
  }
  if (!norvadb::tVariableModulo::deleteDirtralun(db, &direccion)) return false;
  if (!norvadb::tModulo::deleteIdtralun(db, &direccion)) return false;
  registradoEnBD = false;
  return true;
}

}  // namespace norva_modules
