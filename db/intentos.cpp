#include "db/intentos.h"

#include "db/errores.h"
#include "sys/clock.h"

namespace norvadb {
namespace {

void informa(const tInformeFallo& informe, int intento, int codigo, char* mensaje) {
  std::string linea = informe.texto(intento, codigo);
  if (informe.simple) {
    escribeErrorSimple(linea);
  } else {
    escribeError(informe.operacion, linea);
  }
  escribeMensajeSqlite(informe.operacion, mensaje, informe.simple);
  sys::sleepSeconds(unsigned(intento + 1));
}

}  // namespace

bool ejecutaConIntentos(sqlite* db, const std::string& sql, const tInformeFallo& informe) {
  for (int intento = 0; intento < kIntentos; ++intento) {
    char* mensaje = nullptr;
    int codigo = sqlite_exec(db, sql.c_str(), nullptr, nullptr, &mensaje);
    if (codigo == SQLITE_OK) {
      if (mensaje != nullptr) sqlite_freemem(mensaje);
      return true;
    }
    informa(informe, intento, codigo, mensaje);
  }
  return false;
}

void tTablaResultado::libera() {
  if (valores != nullptr) sqlite_free_table(valores);
  valores = nullptr;
  filas = 0;
  columnas = 0;
}

bool consultaConIntentos(sqlite* db, const std::string& sql, tTablaResultado& resultado,
                         const tInformeFallo& informe, int intentos) {
  for (int intento = 0; intento < intentos; ++intento) {
    resultado.libera();
    char* mensaje = nullptr;
    int codigo = sqlite_get_table(db, sql.c_str(), &resultado.valores, &resultado.filas,
                                  &resultado.columnas, &mensaje);
    if (codigo == SQLITE_OK) {
      if (mensaje != nullptr) sqlite_freemem(mensaje);
      return true;
    }
    resultado.libera();
    informa(informe, intento, codigo, mensaje);
  }
  return false;
}

}  // namespace norvadb
