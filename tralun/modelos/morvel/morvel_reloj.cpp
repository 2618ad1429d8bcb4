// Module clock of the transmodulator family: the local date and time of the
// network a class-1 module receives, asked with the headend's zone code when
// the module's firmware knows it. The family keeps no zone rules.
#include "sys/log.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

long tMorvel::getFechaHoraModuloEspecial(tCabecera*, const char* zona, unsigned char subzona) {
  // A transmodulator never reports zone rules: the headend's zone file is
  // not fed from it.
  modoZonaHoraria = 0;
  if (!(estado.estado & 0x01) || claseSubtipo() != 1) {
    horaModulo = 0;
    return 0;
  }
  mensaje tx = mensajeBus(bus::kTramaOrden, 0, uint32_t(dirTralun),
                          morvel::datosPeticionReloj(zona, subzona, ident.versionFirmware));
  mensaje rx{};
  const int r = TxRx_mensaje_tralun(puerto, &tx, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modoCrc);
  if (r != RES_OK_TRALUN || rx[IND_DATOS_MENSAJE] != morvel::kCmdReloj) {
    sys::log(LOG_ERR, "getFechaHoraModuloEspecial", "Error sendig hour petition to module " + std::to_string(dirTralun));
    horaModulo = 0;
    return 0;
  }
  const morvel::RespuestaReloj h = morvel::decodificaReloj(RespuestaTrama(rx.bytes));
  horaModuloValida = h.valida;
  if (h.valida == 0 || !h.hayHora) {
    horaModulo = 0;
    return 0;
  }
  const long hora = morvel::segundosReloj(h);
  if (hora < 0) {
    SYS_LOG(LOG_WARNING, "Warning, imposible to get the module hour.");
    horaModuloValida = 0;
    return 0;
  }
  return hora;
}

}  // namespace norva_modules
