/*
 * Frames, sends and checks transfers to one bus module. transfiere sends a begin frame, then the
 * payload in blocks, then an end frame, each through intercambia, which accepts an answer only
 * when it echoes the command byte and sequence. The first failure returns the partial result at
 * once, reported through the form's callback or one log line. The frame-check mode `modo` is
 * handed by pointer to every exchange of a transfer, so any change an exchange makes carries into
 * the next frame. cambiaVelocidadRapida reopens the port only after the module confirms, and
 * actualizaFirmware loads the image file before passing it to the module's update.
 */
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
int intercambia(tPuertoTralun* puerto, mensaje& tx, unsigned int* modo, int timeoutMs) {
  mensaje rx{};
  int r = TxRx_mensaje_tralun(puerto, &tx, &rx, timeoutMs, bus::kIntentos, 1, 0, modo);
  if (r != RES_OK_TRALUN) return r;
  // Besides matching command byte and sequence, the answer must carry at least one data byte.
  if (rx[IND_DATOS_MENSAJE] != tx[IND_DATOS_MENSAJE] || rx[IND_SECUENCIA_MENSAJE] != tx[IND_SECUENCIA_MENSAJE] ||
      rx[IND_LONGITUD_MENSAJE] < 1)
    return 1;
  return 0;
}

void logFallo(tEtapaTransferencia etapa, int r) {
  const char* texto = etapa == tEtapaTransferencia::inicio   ? "ERROR sending transfer begin. ERROR type "
                      : etapa == tEtapaTransferencia::bloque ? "ERROR sending transfer. ERROR type "
                                                             : "ERROR sending transfer end. ERROR type ";
  sys::log(LOG_ERR, "enviaTransferencia", std::string(texto) + std::to_string(r));
}

}  // namespace

tResultadoTransferencia transfiere(tModuloCabecera& modulo, tPuertoTralun* puerto, int tipo,
                                   const unsigned char* datos, uint32_t tam, const tFormaTransferencia& forma) {
  tResultadoTransferencia res;
  const int dir = modulo.getDirTralun();
  unsigned int modo = modulo.getModoCrc();
  const unsigned char t = (unsigned char)tipo;
  // Clamped to 1..253: a form with tamBloque 0 sends 1-byte blocks, and one with 300 sends
  // 253-byte blocks.
  const uint32_t tamBloque = std::min(std::max(forma.tamBloque, 1u), kBloqueTransferencia);
  // Copies `res` as it stands at the failure, with `ok` still false and `enviados` counting only
  // acknowledged bytes.
  const auto falla = [&](tEtapaTransferencia etapa, int r) {
    if (forma.fallo)
      forma.fallo(etapa, r, res.enviados);
    else
      logFallo(etapa, r);
    return res;
  };

  // Size most significant byte first: tam 0x00010203 goes as 0x00, 0x01, 0x02, 0x03.
  mensaje inicio = trama(dir, 0, {bus::kCmdTransferenciaInicio, t, (unsigned char)(tam >> 24), (unsigned char)(tam >> 16),
                                  (unsigned char)(tam >> 8), (unsigned char)tam});
  if (int r = intercambia(puerto, inicio, &modo, forma.timeoutMs)) return falla(tEtapaTransferencia::inicio, r);

  // The begin frame always uses sequence 0, and blocks start at 1 unless the form fixes every
  // frame at 0.
  unsigned char secuencia = forma.secuenciaFija ? 0 : 1;
  while (res.enviados < tam) {
    // For tam 600 with 253-byte blocks: 253, 253, then 94.
    const uint32_t k = std::min(tamBloque, tam - res.enviados);
    mensaje bloque = trama(dir, secuencia, {bus::kCmdLeeSiguiente, t}, datos + res.enviados, k);
    if (int r = intercambia(puerto, bloque, &modo, forma.timeoutBloqueMs))
      return falla(tEtapaTransferencia::bloque, r);
    // Runs only after the block is acknowledged, so a failed block never enters the CRC.
    res.crc = calcular_crc_32_tralun(res.crc, const_cast<unsigned char*>(datos + res.enviados), k);
    res.enviados += k;
    // Wraps after 7 to 0, and the end frame takes the sequence after the last block.
    if (!forma.secuenciaFija) secuencia = (secuencia + 1) % 8;
    if (forma.progreso) forma.progreso(res.enviados);
  }

  // Set before the end exchange, so it stays true even when the end frame fails.
  res.finEnviado = true;
  mensaje fin = forma.crcEnFin ? trama(dir, secuencia, {bus::kCmdLeeFin, t, (unsigned char)(res.crc >> 24),
                                                        (unsigned char)(res.crc >> 16),
                                                        (unsigned char)(res.crc >> 8), (unsigned char)res.crc})
                               : trama(dir, secuencia, {bus::kCmdLeeFin, t});
  if (int r = intercambia(puerto, fin, &modo, forma.timeoutMs)) return falla(tEtapaTransferencia::fin, r);
  res.ok = true;
  return res;
}

int enviaTransferencia(tModuloCabecera& modulo, tPuertoTralun* puerto, int tipo, const unsigned char* datos,
                       uint32_t tam) {
  return transfiere(modulo, puerto, tipo, datos, tam, tFormaTransferencia{}).ok ? 1 : 0;
}

bool cambiaVelocidadRapida(tModuloCabecera& modulo, tPuertoTralun* puerto, unsigned int velocidad) {
  unsigned int modo = modulo.getModoCrc();
  mensaje_tx = trama(modulo.getDirTralun(), 0,
                     {bus::kCmdVelocidad, (unsigned char)(velocidad >> 16), (unsigned char)(velocidad >> 8),
                      (unsigned char)velocidad});
  int r = TxRx_mensaje_tralun(puerto, &mensaje_tx, &mensaje_rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modo);
  // Only the command byte is checked here, not the sequence.
  if (r == RES_OK_TRALUN && mensaje_rx[IND_DATOS_MENSAJE] == bus::kCmdVelocidad) {
    // The port is reopened only on confirmation, and a failed exchange leaves it at its old speed.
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
  // A null order or path field leaves the path empty, and that empty path still goes to load.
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
