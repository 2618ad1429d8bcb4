// Firmware transfer of the transmodulator family: an announcement with the
// image's header, then the headend's transfer loop with the family's
// framing (typed blocks of 253 bytes at sequences 1..7, 0, ..., the CRC-32 of
// the payload in the end frame) and the progress in the order row.
#include <string>

#include "db/tOrdenActfirmware.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modulos/mensaje_bus.h"
#include "tralun/transferencias.h"

namespace norva_modules {

namespace {

constexpr int kEnviosAnuncio = 25;
constexpr unsigned kPausaAnuncioMs = 500;

// Writes `porcentaje` into the order's progress when its text changes.
void escribeAvance(sqlite* db, norvadb::tOrdenActfirmware* orden, long porcentaje) {
  if (orden == nullptr) return;
  const std::string nuevo = std::to_string(porcentaje);
  if (orden->avance != nullptr && orden->avance->getString() == nuevo) return;
  asignaEntero(orden->avance, orden->avanceModificado, porcentaje);
  orden->update(db);
}

}  // namespace

int tMorvel::actualizaFirmwareModulo(sqlite* moduloDb, tCabecera*, norvadb::tOrdenActfirmware* orden,
                                     const unsigned char* datos, unsigned int longitud, const std::string& cabecera,
                                     const std::string&) {
  const int tipo = morvel::tipoTransferenciaFirmware(cabecera);
  if (tipo == 0) return 0;

  // Announcement: repeated until the module answers; a module that never
  // answers still gets the transfer.
  mensaje anuncio = mensajeBus(bus::kTramaOrden, 0, uint32_t(dirTralun), morvel::datosAnuncioFirmware(cabecera));
  for (int i = 0; i < kEnviosAnuncio; ++i) {
    mensaje rx{};
    const int r = TxRx_mensaje_tralun(puerto, &anuncio, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modoCrc);
    sys::sleepMillis(kPausaAnuncioMs);
    if (r != RES_OK_TRALUN) continue;
    if (rx[IND_DATOS_MENSAJE] != morvel::kCmdAnuncioFirmware) {
      sys::log(LOG_ERR, "actualizaFirmwareModulo",
               "Error sendig firmware announcement to module " + std::to_string(dirTralun));
      return 0;
    }
    break;
  }

  tFormaTransferencia forma;
  forma.tamBloque = kBloqueTransferencia;
  forma.crcEnFin = true;
  const int direccion = dirTralun;
  forma.fallo = [direccion](tEtapaTransferencia etapa, int resultado, uint32_t) {
    switch (etapa) {
      case tEtapaTransferencia::inicio:
        sys::log(LOG_ERR, "actualizaFirmwareModulo",
                 "Error sendig INICIO_TRANSFERENCIA FIRMWARE to module " + std::to_string(direccion));
        break;
      case tEtapaTransferencia::bloque:
        sys::log(LOG_ERR, "actualizaFirmwareModulo", "ERROR sending firmware. ERROR type " + std::to_string(resultado));
        break;
      case tEtapaTransferencia::fin:
        sys::log(LOG_ERR, "actualizaFirmwareModulo",
                 "Error sendig FIN_TRANSFERENCIA FIRMWARE to module " + std::to_string(direccion));
        break;
    }
  };
  long ultimoEscrito = -1;
  forma.progreso = [&](uint32_t enviados) {
    // 64-bit arithmetic: enviados * 100 overflows 32 bits past 42 MB.
    const long calculado = long(morvel::porcentaje(enviados, longitud));
    if (calculado != ultimoEscrito && calculado < 100 && calculado % 2 == 0) {
      escribeAvance(moduloDb, orden, calculado);
      ultimoEscrito = calculado;
    }
  };
  const tResultadoTransferencia r = transfiere(*this, puerto, tipo, datos, longitud, forma);
  if (r.finEnviado) escribeAvance(moduloDb, orden, 100);
  if (!r.ok) return 0;
  setStatus(kEstadoLeeEstado);
  return 1;
}

}  // namespace norva_modules
