// Removal of a module's rows from the module database.
#include <cstdlib>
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
  const char* id;  // the row id column
};

const tBorrado kBorrados[kBorradoHecho] = {
    {norvadb::tOrdenActfirmware::deleteIdtralun, norvadb::tOrdenActfirmware::kTabla, "idTralun",
     "idOrdenActFirmware"},
    {norvadb::tVariableModuloModif::deleteDirtralun, norvadb::tVariableModuloModif::kTabla, "dirTralun",
     "idVariableModuloModif"},
    {norvadb::tVariableModulo::deleteDirtralun, norvadb::tVariableModulo::kTabla, "dirTralun", "idVariableModulo"},
    {norvadb::tModulo::deleteIdtralun, norvadb::tModulo::kTabla, "idTralun", "idModulo"},
};

bool unaVez(sqlite* db, const tBorrado& b, const norvadb::tSqlite2int& direccion) {
  return norvadb::ejecutaUnaVez(db, norvadb::sentenciaDelete(b.tabla, {{b.columna, direccion.texto}}));
}

// The delete of the rows `ids` of the address alone.
bool unaVezFilas(sqlite* db, const tBorrado& b, const norvadb::tSqlite2int& direccion,
                 const std::vector<long long>& ids) {
  if (ids.empty()) return true;
  std::string lista;
  for (long long id : ids) lista += (lista.empty() ? "" : ",") + std::to_string(id);
  return norvadb::ejecutaUnaVez(db, norvadb::sentenciaDelete(b.tabla, {{b.columna, direccion.texto}}) + " and " + b.id + " IN (" +
                         lista + ")");
}

int anotaId(void* arg, int n, char** valores, char**) {
  if (n > 0 && valores[0] != nullptr) static_cast<std::vector<long long>*>(arg)->push_back(std::atoll(valores[0]));
  return 0;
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

void acotaFilasCola(sqlite* db, int direccion, int desde, tFilasCola& filas) {
  const norvadb::tSqlite2int texto{direccion};
  for (int paso = desde < 0 ? 0 : desde; paso < kBorraVariables; ++paso) {
    if (filas.alcance[paso] != tFilasCola::kTodas) continue;
    const tBorrado& b = kBorrados[paso];
    std::vector<long long> ids;
    const std::string sql = std::string("SELECT ") + b.id + " FROM " + b.tabla + " WHERE " + b.columna + " = '" +
                            texto.texto + "'";
    if (db != nullptr && norvadb::ejecutaUnaVez(db, sql, anotaId, &ids)) {
      filas.alcance[paso] = tFilasCola::kEstas;
      filas.ids[paso] = std::move(ids);
    } else {
      filas.alcance[paso] = tFilasCola::kNinguna;
    }
  }
}

int borraFilasPendientes(sqlite* db, int direccion, int desde, const tFilasCola& filas, int hasta) {
  const norvadb::tSqlite2int texto{direccion};
  for (int paso = desde < 0 ? 0 : desde; paso < hasta && paso < kBorradoHecho; ++paso) {
    const tBorrado& b = kBorrados[paso];
    bool hecho = true;
    if (paso >= kBorraVariables || filas.alcance[paso] == tFilasCola::kTodas)
      hecho = unaVez(db, b, texto);
    else if (filas.alcance[paso] == tFilasCola::kEstas)
      hecho = unaVezFilas(db, b, texto, filas.ids[paso]);
    if (!hecho) return paso;
  }
  return kBorradoHecho;
}

bool tModuloCabecera::borraModuloBaseDatos(sqlite* db, bool conColas, int* pasoFallido) {
  // Each delete stands alone: the first that fails ends the removal.
  const int paso = borraFilasModulo(db, int(dirTralun), conColas ? kBorraOrdenesFirmware : kBorraVariables, false);
  if (pasoFallido != nullptr) *pasoFallido = paso;
  if (paso != kBorradoHecho) return false;
  filas_->anotaFila(int(dirTralun), false);
  return true;
}

}  // namespace norva_modules
