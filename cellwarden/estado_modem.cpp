/*
 * Writes the modem's readings as timestamped name/value rows of paramStatus and deletes rows past
 * a retention age, building the SQL through the sqlite2 layer.
 */
#include "cellwarden/estado_modem.h"

#include <cstdio>
#include <iostream>

#include "db/errores.h"
#include "db/tParamStatus.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

void grabaParamStatus(sqlite* db, const std::string& nombre, const std::string& valor, bool unaFila) {
  norvadb::tParamStatus fila;
  // The time is the current clock in whole seconds as decimal text. borraParamStatusAntiguos
  // compares against the same scale.
  fila.time = new norvadb::tSqlite2int(std::to_string(int64_t(sys::now())).c_str());
  fila.nombre = new norvadb::tSqlite2parent(nombre.c_str());
  fila.valor = new norvadb::tSqlite2parent(valor.c_str());
  // All three columns are flagged as modified, so both insert and update write each of them.
  fila.timeModificado = fila.nombreModificado = fila.valorModificado = true;
  if (unaFila) {
    bool leido = false;
    auto* filas = norvadb::tParamStatus::selecciona(db, leido, " WHERE nombre LIKE %Q ", nombre.c_str());
    const bool hay = !filas->empty();
    norvadb::tParamStatus::liberaVector(filas);
    // An existing row takes the update path. A failed read logs an error and returns without
    // writing anything.
    if (!leido || hay) {
      if (!leido || !fila.update(db, "nombre", nombre.c_str()))
        SYS_LOG(LOG_ERR, "Error recording " << nombre << " in db");
      return;
    }
  }
  if (!fila.insert(db)) SYS_LOG(LOG_ERR, "Error recording " << nombre << " in db");
}

void grabaPinOk(sqlite* db, bool pinOk) { grabaParamStatus(db, "gsm_pin_ok", pinOk ? "1" : "0", true); }

bool borraParamStatusAntiguos(sqlite* db, int maxEdad) {
  // With now at 10000 s and maxEdad at 7200, the limit is "2800", and rows whose time is below it
  // are deleted.
  const std::string limite = std::to_string(int64_t(sys::now()) - maxEdad);
  char* sql = sqlite_mprintf("DELETE FROM paramStatus WHERE time < %Q", limite.c_str());
  char* error = nullptr;
  const int rc = sqlite_exec(db, sql, nullptr, nullptr, &error);
  sqlite_freemem(sql);
  if (rc == SQLITE_OK) return true;
  std::cerr << "Error eliminando registro de tabla paramStatus" << std::endl;
  if (error != nullptr) {
    norvadb::perrorSqlite(error);
    sqlite_freemem(error);
  }
  return false;
}

}  // namespace norva
