// Module orders (soft reset, CAM reset, LED) and the broadcast transfer.
#include <iostream>
#include <string>

#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/modulo_cabecera_interno.h"
#include "tralun/modulos/mensaje_bus.h"
#include "tralun/modulos/modulo_cabecera_tramas.h"

namespace norva_modules {

using namespace interno;

namespace {

// Pause after an accepted soft reset, while the module restarts.
constexpr uint64_t kPausaResetSoftMicros = 10000000;
// Pause after every broadcast frame, since none is acknowledged.
constexpr uint64_t kPausaBroadcastMicros = 500000;

}  // namespace

// Builds an order frame with sequence 0 for this module's address and makes one exchange with the
// module's own CRC mode; callers treat only a result of 1 as success.
int tModuloCabecera::enviaOrden(tPuertoTralun* puertoBus, const std::vector<uint8_t>& datos, mensaje& respuesta) {
  mensaje peticion = mensajeBus(bus::kTramaOrden, 0, uint32_t(dirTralun), datos);
  return TxRx_mensaje_tralun(puertoBus, &peticion, &respuesta, kTimeoutMs, kIntentos, 1, 0, &modoCrc);
}

// Shared by the soft reset and CAM reset orders; returns 0 only when the order was sent and its
// answer was missing, empty or wrong, and 1 in every other case. With modifications present, it
// marks the configuration as pending and sets the read-status state before checking anything else.
int tModuloCabecera::enviaOrdenReset(tPuertoTralun* puertoBus, const char* nombre, int codigo, bool& pendiente,
                                     int32_t valor, uint64_t pausaMicros) {
  if (!hayModificaciones) return 1;
  configuracionPendiente = true;
  setStatus(kEstadoLeeEstado);
  // A zero code means the module has no such order: the flag is cleared and the variable written
  // as if sent, so the order is never retried.
  if (codigo == 0) {
    std::cerr << "Orden de envio de " << nombre << " para modulo que no lo soporta, idTralun: " << dirTralun
              << std::endl;
    pendiente = false;
    setValorVariable(nombre, std::to_string(valor));
    return 1;
  }
  if (!pendiente) return 1;
  mensaje respuesta;
  // The answer counts only when its first data byte echoes the order code; for example, code 5
  // needs an answer starting with 5.
  if (enviaOrden(puertoBus, datosOrdenReset(codigo), respuesta) != 1 || longitudRespuesta(respuesta) < 1 ||
      datosRespuesta(respuesta)[0] != uint8_t(codigo))
    return 0;
  // On failure the flag stays set, so the next call sends the order again.
  pendiente = false;
  setValorVariable(nombre, std::to_string(valor));
  // Soft reset passes a 10 s pause; CAM reset passes 0, so it never pauses.
  if (pausaMicros > 0) sys::sleepMicros(pausaMicros);
  return 1;
}

int tModuloCabecera::enviaResetSoft(tPuertoTralun* puertoBus) {
  return enviaOrdenReset(puertoBus, "RESET_SOFT", getCodigoResetSoft(), ordenResetSoftPendiente,
                         valorResetSoft, kPausaResetSoftMicros);
}

int tModuloCabecera::enviaResetCam(tPuertoTralun* puertoBus) {
  return enviaOrdenReset(puertoBus, "RESET_CAM", getCodigoResetCam(), ordenResetCamPendiente,
                         valorResetCam, 0);
}

// Unlike the reset orders, the answer content is not checked: any successful exchange clears the
// flag and records the value in ledAplicado.
int tModuloCabecera::enviaLedOnOff(tPuertoTralun* puertoBus) {
  if (!hayModificaciones || !ordenLedPendiente) return 1;
  mensaje respuesta;
  if (enviaOrden(puertoBus, datosOrdenLed(valorLed), respuesta) != 1) return 0;
  ordenLedPendiente = false;
  setValorVariable("LED_ON_OFF", std::to_string(valorLed));
  ledAplicado = valorLed;
  return 1;
}

int tModuloCabecera::transferirInfoBroadcast(tPuertoTralun* puertoBus, const unsigned char* datos, unsigned int tam,
                                             int tipo) {
  // These checks repeat those of tramasBroadcast so that a bad call logs an error and returns 0
  // instead of sending no frame and returning 1.
  if (tipo != 0 && tipo != 1) {
    SYS_LOG(LOG_ERR, "Unknown transfer type " << tipo);
    return 0;
  }
  // The begin frame repeats the first four and the last four bytes.
  if (datos == nullptr || tam < 4) {
    SYS_LOG(LOG_ERR, "Transfer of " << tam << " bytes is too short to be sent");
    return 0;
  }
  for (const tTramaBroadcast& t : tramasBroadcast(datos, tam, tipo)) {
    // Each frame keeps the sequence number it got in tramasBroadcast and goes to the broadcast
    // address through the member mensaje_tx. The send result is not checked, so the transfer
    // returns 1 once every frame has gone out.
    mensaje_tx = mensajeBus(bus::kTramaOrden, t.secuencia, DIRECCION_BROADCAST_TRALUN, t.datos);
    Tx_mensaje_tralun(puertoBus, &mensaje_tx);
    sys::sleepMicros(kPausaBroadcastMicros);
  }
  return 1;
}

}  // namespace norva_modules
