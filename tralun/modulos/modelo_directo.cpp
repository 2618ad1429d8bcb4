#include "tralun/modulos/modelo_directo.h"

#include <cstdlib>
#include <cstring>

#include "db/tSqlite2parent.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva_modules {
namespace directo {

uint32_t enteroColumna(const norvadb::tSqlite2parent* columna) {
  if (columna == nullptr) return 0;
  return uint32_t(std::strtol(columna->getString().c_str(), nullptr, 10));
}

bool caducaConfiguracion(long horaUltimaRespuesta, bool& pendiente) {
  if (sys::now() - horaUltimaRespuesta > kCaducidadConfiguracion) pendiente = true;
  return pendiente;
}

bool tomaAlarmas(uint32_t byte1, uint32_t byte2, int32_t& alarmas, long& statusDetallado) {
  if (int32_t(byte1) == alarmas && long(byte2) == statusDetallado) return false;
  alarmas = int32_t(byte1);
  statusDetallado = long(byte2);
  return true;
}

std::string textoVersion(uint32_t version) {
  unsigned char buf[8] = {};
  format_version_tralun(buf, version);
  return std::string(reinterpret_cast<const char*>(buf));
}

void construyePeticion(mensaje& tx, int direccion, int tipo) {
  std::memset(tx.bytes, 0, sizeof tx.bytes);
  tx[IND_DIRECCION_MENSAJE] = uint8_t((direccion >> 16) & 0xFF);
  tx[IND_DIRECCION_MENSAJE + 1] = uint8_t((direccion >> 8) & 0xFF);
  tx[IND_DIRECCION_MENSAJE + 2] = uint8_t(direccion & 0xFF);
  tx[IND_LONGITUD_MENSAJE] = 0;
  tx[IND_TIPO_MENSAJE] = uint8_t(tipo);
  tx[IND_SECUENCIA_MENSAJE] = 0;
}

void construyeOrden(mensaje& tx, int direccion, const OrdenModulo& orden) {
  construyePeticion(tx, direccion, 3);
  tx[IND_LONGITUD_MENSAJE] = orden.longitud;
  std::memcpy(&tx[IND_DATOS_MENSAJE], orden.datos, orden.longitud);
}

bool enviaOrden(tPuertoTralun* puerto, int direccion, const OrdenModulo& orden, unsigned int* modoCrc) {
  mensaje tx;
  mensaje rx;
  std::memset(rx.bytes, 0, sizeof rx.bytes);
  construyeOrden(tx, direccion, orden);
  const int r = TxRx_mensaje_tralun(puerto, &tx, &rx, int(orden.timeoutMs), 3, 1, 0, modoCrc);
  return r == RES_OK_TRALUN && rx[IND_LONGITUD_MENSAJE] >= 1 && rx[IND_DATOS_MENSAJE] == orden.codigo();
}

void logVariableDesconocida(const std::string& nombre) {
  sys::log(LOG_ERR, "cargaVariableModificadaPlugin",
           "cargaVariableModificada: " + nombre + " unknown, it is not traslate to a module parameter");
}

}  // namespace directo
}  // namespace norva_modules
