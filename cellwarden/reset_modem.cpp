// The modem's hard reset by a pulse on a board pin, and its status pin.
#include "cellwarden/modem_gsm.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

namespace {

// Pins of PIO B released (output driver off) before every reset, in order.
constexpr unsigned long kPinesLibres[] = {20, 21, 24, 23, 18, 26, 19, 25};
constexpr unsigned long kPinVuelta = 11;   // high while the modem has not come back
constexpr unsigned long kPinPulso = 10;    // the reset pulse
constexpr unsigned long kPinEstado = 17;   // modem status

}  // namespace

bool tModemGsm::resetHard() {
  SYS_LOG(LOG_INFO, "Reset hard modem");
  if (hard != nullptr) {
    for (unsigned long pin : kPinesLibres) configura_hard_pin(hard, PIOB_OFFSET, pin, ARM9_INPUT_PIN, 0);
    configura_hard_pin(hard, PIOB_OFFSET, kPinVuelta, ARM9_OUTPUT_PIN, 0);
    configura_hard_pin(hard, PIOB_OFFSET, kPinPulso, ARM9_OUTPUT_PIN, 0);
    mueve_hard_pin(hard, PIOB_OFFSET, kPinPulso, 1);
    mueve_hard_pin(hard, PIOB_OFFSET, kPinPulso, 0);
  }
  sys::sleepSeconds(2);
  if (hard != nullptr) mueve_hard_pin(hard, PIOB_OFFSET, kPinPulso, 1);
  sys::sleepSeconds(3);
  if (hard != nullptr && lee_hard_pin(hard, PIOB_OFFSET, kPinVuelta) == 1) {
    sys::sleepSeconds(1);
    if (lee_hard_pin(hard, PIOB_OFFSET, kPinVuelta) == 1) return false;
  }
  sys::sleepSeconds(3);
  SYS_LOG(LOG_INFO, "End Reset hard modem");
  sys::sleepSeconds(5);
  openPuerto();
  std::string respuesta;
  enviaComandoAT("AT", respuesta, kTamRespuesta, 3, true, true);
  enviaComandoAT(fabricante == 1 || fabricante == 2 ? "ATE0" : "ATE=0", respuesta, kTamRespuesta, 3, true, true);
  intentosPin = 0;
  sendPin(false);
  return true;
}

int tModemGsm::estadoHard() {
  if (hard == nullptr) return 0;
  if (lee_hard_pin(hard, PIOB_OFFSET, kPinEstado) == 1) {
    SYS_LOG(LOG_INFO, "led change");
    return 0;
  }
  return 1;
}

}  // namespace norva
