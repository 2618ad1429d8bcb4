#include "tralun/transferencias.h"

#include <algorithm>

#include "db/tOrdenActfirmware.h"
#include "sys/log.h"
#include "tralun/modulos/firmware_file.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {

// A transfer frame to `direccion`: command frame, the data `cabecera` then
// `n` bytes of `datos`.
mensaje trama(int direccion, unsigned char secuencia, std::initializer_list<uint8_t> cabecera,
              const unsigned char* datos = nullptr, uint32_t n = 0) {
  return mensajeBus(bus::kTramaOrden, secuencia, uint32_t(direccion), cabecera, datos, n);
}

// Exchanges one transfer frame; the exchange result, or 1 when the answer
// came but does not match (command byte or sequence), or 0 on success.
int intercambia(tPuertoTralun* puerto, mensaje& tx, unsigned int* modo) {
  mensaje rx{};
  int r = TxRx_mensaje_tralun(puerto, &tx, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, modo);
  if (r != RES_OK_TRALUN) return r;
  if (rx[IND_DATOS_MENSAJE] != tx[IND_DATOS_MENSAJE] || rx[IND_SECUENCIA_MENSAJE] != tx[IND_SECUENCIA_MENSAJE] ||
      rx[IND_LONGITUD_MENSAJE] < 1)
    return 1;
  return 0;
}

int falla(const char* texto, int r) {
  sys::log(LOG_ERR, "enviaTransferencia", std::string(texto) + std::to_string(r));
  return 0;
}

}  // namespace

int enviaTransferencia(tModuloCabecera& modulo, tPuertoTralun* puerto, int tipo, const unsigned char* datos,
                       uint32_t tam) {
  const int dir = modulo.getDirTralun();
  unsigned int modo = modulo.getModoCrc();
  const unsigned char t = (unsigned char)tipo;

  mensaje inicio = trama(dir, 0, {bus::kCmdTransferenciaInicio, t, (unsigned char)(tam >> 24), (unsigned char)(tam >> 16),
                                  (unsigned char)(tam >> 8), (unsigned char)tam});
  if (int r = intercambia(puerto, inicio, &modo)) return falla("ERROR sending transfer begin. ERROR type ", r);

  unsigned char secuencia = 1;
  for (uint32_t desde = 0; desde < tam; desde += kBloqueTransferencia) {
    const uint32_t k = std::min(kBloqueTransferencia, tam - desde);
    mensaje bloque = trama(dir, secuencia, {bus::kCmdLeeSiguiente, t}, datos + desde, k);
    if (int r = intercambia(puerto, bloque, &modo)) return falla("ERROR sending transfer. ERROR type ", r);
    secuencia = (secuencia + 1) % 8;
  }

  mensaje fin = trama(dir, secuencia, {bus::kCmdLeeFin, t});
  if (int r = intercambia(puerto, fin, &modo)) return falla("ERROR sending transfer end. ERROR type ", r);
  return 1;
}

bool cambiaVelocidadRapida(tModuloCabecera& modulo, tPuertoTralun* puerto, unsigned int velocidad) {
  unsigned int modo = modulo.getModoCrc();
  mensaje_tx = trama(modulo.getDirTralun(), 0,
                     {bus::kCmdVelocidad, (unsigned char)(velocidad >> 16), (unsigned char)(velocidad >> 8),
                      (unsigned char)velocidad});
  int r = TxRx_mensaje_tralun(puerto, &mensaje_tx, &mensaje_rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modo);
  if (r == RES_OK_TRALUN && mensaje_rx[IND_DATOS_MENSAJE] == bus::kCmdVelocidad) {
    CerrarPuerto_tralun(puerto);
    AbrirPuerto_tralun(puerto, velocidad);
    return true;
  }
  sys::log(LOG_ERR, "new_baudrate",
           "Error enviando mensaje de cambio a velocidad rapida al modulo " + std::to_string(modulo.getDirTralun()));
  return false;
}

int actualizaFirmware(tModuloCabecera& modulo, sqlite* moduloDb, tCabecera* owner,
                      norvadb::tOrdenActfirmware* orden) {
  const std::string path = orden != nullptr && orden->pathFichero != nullptr ? orden->pathFichero->getString() : "";
  tFirmwareFile imagen;
  if (!imagen.load(path)) {
    sys::log(LOG_ERR, "actualizaFirmware", "Error leyendo datos del fichero de firmware: " + path);
    return 0;
  }
  return modulo.actualizaFirmwareModulo(moduloDb, owner, orden, imagen.datos(), imagen.longitud(),
                                        imagen.cabecera(), path);
}

}  // namespace norva_modules
